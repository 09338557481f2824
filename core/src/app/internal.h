#pragma once
// Internals shared by the sources of module app.
// Thread contract: as app.h.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/record.h"
#include "db/write_health.h"

namespace zelto::app::detail {

// This computer's label for the service; the name may come from running a program, so it is
// found on the blocking pool, and a label found less than a minute ago is used again.
boost::asio::awaitable<std::string> computer_label(App& app);

// The file system that holds the store, as a refused write is explained by it.
struct StoreFolder {
  bool read_only = false;
  std::optional<std::int64_t> free_bytes;  // what the program may still use; absent when unknown
};
StoreFolder store_folder(const std::filesystem::path& folder);

// "disk_full", "read_only" or "io_error". SQLite names a write that a read-only mount or a full
// disk refused an I/O error too, so the folder's state decides before SQLite's code.
std::string refusal_reason(db::WriteRefusal refusal, const StoreFolder& folder);

}  // namespace zelto::app::detail

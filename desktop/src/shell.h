#pragma once
// The managed state of the desktop program: an async lock over the opened core, empty until
// the start-up hook stores it, then kept for the rest of the process.
// Thread contract: every function may be called from any runtime task; the lock is held only
// to store or to copy the App handle (the centre set-up holds it longer, on purpose).
// Lifetime: one Shell lives for the whole process; App handles handed out keep the App alive.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "app/record.h"
#include "lib.h"
#include "util/async.h"

namespace zelto::shell {

namespace asio = boost::asio;

inline constexpr std::string_view kStillStarting = "The app is still starting.";

// What opening the core yields, kept whole: its advertisement slot holds the centre's mDNS
// registration for the rest of the process.
using Booted = lib::Booted;

class Shell {
 public:
  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  util::AsyncMutex lock;
  // Read and written only under `lock`.
  std::optional<Booted> booted;
};

// Puts the record in under the lock (an earlier one is dropped).
asio::awaitable<void> store_booted(Shell& shell, Booted booted);

// A clone of the App handle; throws Error "The app is still starting." while the Shell is empty.
asio::awaitable<std::shared_ptr<App>> booted_app(Shell& shell);

}  // namespace zelto::shell

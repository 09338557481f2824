#pragma once
// The WAL index header of a connection's store, read straight from the shared memory SQLite
// already maps for that connection. In WAL mode SQLite tells that another connection, of this
// process or another, has committed by comparing this header with the one it read last; PRAGMA
// data_version rests on that. Reading it here takes neither the read lock nor a system call,
// which on a busy server cost more than the rest of a kept read.
// Thread contract: belongs to its connection; one thread at a time.

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>

namespace zelto::db {

// The header's twelve words.
using WalHeader = std::array<std::uint32_t, 12>;

class WalHeaderView {
 public:
  // Looks for the connection's mapping once, from inside a read transaction; a connection that is
  // not in WAL mode has none and never gets one.
  void attach_once(sqlite3* db) noexcept;
  // The header as it stands; nothing before attaching or while a commit is writing it.
  std::optional<WalHeader> read() const noexcept;

 private:
  bool tried_ = false;
  const std::uint32_t* words_ = nullptr;
};

}  // namespace zelto::db

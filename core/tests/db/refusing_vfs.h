#pragma once
// A store whose disk refuses writes on demand, as a full disk does: while installed, every store
// opened goes through a file layer over SQLite's own that answers each write with SQLITE_FULL
// while `refuse(true)` holds, and each write that would take the files it opened past a capacity,
// when one is set, as a disk of that size does; and each read with SQLITE_IOERR_READ while
// `refuse_reads(true)` holds, as a failing disk does. Locks and the shared memory pass through;
// the shared memory does not count towards the capacity.
// Thread contract: one installed at a time; every member from any thread.

#include <cstdint>
#include <optional>

namespace zelto::testing {

class RefusingDisk {
 public:
  // Becomes SQLite's default file layer until destroyed.
  RefusingDisk();
  RefusingDisk(const RefusingDisk&) = delete;
  RefusingDisk& operator=(const RefusingDisk&) = delete;
  ~RefusingDisk();

  void refuse(bool on) noexcept;
  void refuse_reads(bool on) noexcept;
  // The most bytes the files opened so far may hold together; none for no limit.
  void capacity(std::optional<std::uintmax_t> bytes);
  // What those files hold now.
  std::uintmax_t used() const;
};

// A base placed before a store fixture's, so that every connection of its store goes through the
// layer.
struct RefusingDiskFirst {
  RefusingDisk disk;
};

}  // namespace zelto::testing

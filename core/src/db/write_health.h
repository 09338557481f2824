#pragma once
// Whether the store takes writes now: the writer thread records each write the disk refused
// (full, read-only, failing) and clears it at the next commit that changed the store; the app
// status reads it to tell the person at the window. Also which failures of the store pass, which
// the learner API answers as "try again" rather than as a refusal.
// Thread contract: WriteHealth is written by the writer thread and read from any thread.

#include <atomic>
#include <exception>

namespace zelto::db {

enum class WriteRefusal { none, disk_full, read_only, io_error };

// What a SQLite primary result code says of the disk; none for codes that are no refusal of it
// (a constraint, a busy store).
WriteRefusal refusal_of(int code) noexcept;

class WriteHealth {
 public:
  // A write failed with SQLite's primary `code`; a code that is no refusal changes nothing.
  void failed(int code) noexcept;
  // A commit changed the store: writes go through again.
  void wrote() noexcept;
  WriteRefusal refusal() const noexcept { return refusal_.load(std::memory_order_relaxed); }

 private:
  std::atomic<WriteRefusal> refusal_{WriteRefusal::none};
};

// SQLite's primary code of a failure (the store error it grew from), 0 when it has none.
int sqlite_code(const std::exception_ptr& failure) noexcept;

// A refusal of the store that passes (a full, read-only, failing or busy disk, a locked table, the
// writer's own failures), after which the same request may well go through. A constraint, a
// value too big or of the wrong type, or damaged data fails the same way every time: not these.
bool is_store_failure(const std::exception_ptr& failure) noexcept;

}  // namespace zelto::db

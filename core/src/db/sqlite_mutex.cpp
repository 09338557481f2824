#include "db/sqlite_mutex.h"

#include <sqlite3.h>

#include <array>
#include <new>

#include "util/posix_mutex.h"

namespace zelto::db {
namespace {

using util::PosixMutex;

// The library's fixed mutexes, by their type number (SQLITE_MUTEX_STATIC_MAIN and after). Made
// once, however many threads initialise the library at once, and never destroyed: connections
// may still close while the program's statics are torn down.
constexpr int kFirstStatic = SQLITE_MUTEX_STATIC_MAIN;
constexpr int kLastStatic = SQLITE_MUTEX_STATIC_VFS3;
using Statics = std::array<PosixMutex, kLastStatic - kFirstStatic + 1>;
Statics& statics() {
  static auto* const mutexes = new Statics;
  return *mutexes;
}

PosixMutex& as_mutex(sqlite3_mutex* mutex) { return *reinterpret_cast<PosixMutex*>(mutex); }
sqlite3_mutex* as_sqlite(PosixMutex* mutex) { return reinterpret_cast<sqlite3_mutex*>(mutex); }

int init() {
  statics();
  return SQLITE_OK;
}

// The fixed mutexes stay: the library may be initialised again.
int end() { return SQLITE_OK; }

// Called from SQLite's C frames: a failed allocation answers null (SQLite reports out of memory)
// rather than throwing through them.
sqlite3_mutex* alloc(int type) {
  if (type == SQLITE_MUTEX_FAST) return as_sqlite(new (std::nothrow) PosixMutex);
  if (type == SQLITE_MUTEX_RECURSIVE)
    return as_sqlite(new (std::nothrow) PosixMutex(PosixMutex::Kind::Recursive));
  if (type < kFirstStatic || type > kLastStatic) return nullptr;
  return as_sqlite(&statics()[static_cast<std::size_t>(type - kFirstStatic)]);
}

// Only the mutexes alloc made are ever freed.
void free_mutex(sqlite3_mutex* mutex) { delete &as_mutex(mutex); }
void enter(sqlite3_mutex* mutex) { as_mutex(mutex).lock(); }
int try_enter(sqlite3_mutex* mutex) { return as_mutex(mutex).try_lock() ? SQLITE_OK : SQLITE_BUSY; }
void leave(sqlite3_mutex* mutex) { as_mutex(mutex).unlock(); }
// A pthread mutex does not tell who holds it; SQLite asks for true when that is not known, so
// that its debug builds' assertions pass.
int held(sqlite3_mutex*) { return 1; }
int not_held(sqlite3_mutex*) { return 1; }

}  // namespace

const sqlite3_mutex_methods& spinning_mutex_methods() {
  static const sqlite3_mutex_methods methods = {init,      end,   alloc, free_mutex, enter,
                                                try_enter, leave, held,  not_held};
  return methods;
}

int install_spinning_mutexes() {
  return sqlite3_config(SQLITE_CONFIG_MUTEX, &spinning_mutex_methods());
}

}  // namespace zelto::db

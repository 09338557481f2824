#pragma once
// SQLite's mutexes as pthread mutexes that spin briefly before they sleep.
// Every connection of the process to one store shares one mutex around the WAL read locks, and
// its holder often sits in an fcntl call; with the default mutexes the worker threads that meet
// it go to sleep and wake, which costs more than the read they wanted.
// Thread contract: install before the library initialises (the first open does so).

#include <sqlite3.h>

namespace zelto::db {

// The mutex methods handed to SQLite.
const sqlite3_mutex_methods& spinning_mutex_methods();

// Hands SQLite these mutexes and returns its answer: SQLITE_MISUSE, and nothing changed, once the
// library has initialised.
int install_spinning_mutexes();

}  // namespace zelto::db

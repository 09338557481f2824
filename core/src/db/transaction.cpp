// Savepoints for the work of one connection.
// Thread contract: a Transaction lives on the thread that owns its connection, inside one job or
// one read.

#include "db/mod.h"

namespace zelto::db {

// Prepared once per connection: every guarded request and every writer job opens one.
Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.cached("SAVEPOINT tx")->run(); }

Transaction::~Transaction() {
  // SQLite may already have rolled back on its own after some errors; only roll back what is open.
  if (!done_ && conn_.in_transaction()) {
    sqlite3_exec(conn_.handle(), "ROLLBACK TO tx", nullptr, nullptr, nullptr);
    sqlite3_exec(conn_.handle(), "RELEASE tx", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  conn_.cached("RELEASE tx")->run();
  done_ = true;
}

}  // namespace zelto::db

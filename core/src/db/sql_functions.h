#pragma once
// Application-defined SQL functions registered on every store connection.
// Thread contract: follows the connection's (one thread at a time); the functions are pure.

#include "db/sqlite.h"

namespace zelto::db {

// unicode_lower(x): x with the full Unicode lower-case mapping of the root locale, the same
// mapping as util::to_lower (SQLite's own lower() folds ASCII letters only); NULL stays NULL.
void register_functions(Connection& conn);

}  // namespace zelto::db

/*
 * Makes the program's own lower-casing callable from SQL, so queries and C++ code fold text by one
 * rule. A connection must pass through `register_functions` before it runs a statement that uses
 * the function.
 */
#include "db/sql_functions.h"

#include <exception>
#include <string>
#include <string_view>

#include "util/text.h"

namespace zelto::db {
namespace {

void unicode_lower(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  // For a value that is not NULL, a null pointer here means the conversion to text ran out of
  // memory.
  if (!text) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  // The length is asked for after the text, because fetching the text may convert the value and
  // change its size.
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  // An exception must not unwind through SQLite's C frames, so it is turned into an SQL error.
  try {
    const std::string lower = util::to_lower(std::string_view(text, size));
    // `lower` dies at the end of the block, so SQLite is told to take its own copy.
    sqlite3_result_text64(ctx, lower.data(), lower.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

}  // namespace

void register_functions(Connection& conn) {
  const int rc = sqlite3_create_function_v2(conn.handle(), "unicode_lower", 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                            nullptr, unicode_lower, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw_last_error(conn.handle(), rc);
}

}  // namespace zelto::db

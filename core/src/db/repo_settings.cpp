/*
 * Reads and writes single values of the Setting table by key; a key without a row reads as
 * nothing, which differs from a stored empty text. `read_setting` works on a connection already in
 * hand, so a larger job can use it, and `get_setting` wraps it for tasks.
 */
#include "db/repo.h"
#include "db/repo_internal.h"

namespace zelto::repo {

std::optional<std::string> detail::read_setting(db::Connection& conn, std::string_view key) {
  auto stmt = conn.cached("SELECT value FROM Setting WHERE key = ?1");
  stmt->bind(1, key);
  if (!stmt->step()) return std::nullopt;
  return stmt->text(0);
}

asio::awaitable<std::optional<std::string>> get_setting(const db::Db& db, std::string key) {
  auto work = [key = std::move(key)](db::Connection& conn) {
    return detail::read_setting(conn, key);
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<void> set_setting(const db::Db& db, std::string key, std::string value) {
  auto work = [key = std::move(key), value = std::move(value)](db::Connection& conn) {
    // key is the primary key, so writing an existing one takes the conflict branch and replaces
    // its value.
    auto stmt = conn.cached(
        "INSERT INTO Setting (key, value) VALUES (?1, ?2) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    stmt->bind(1, key).bind(2, value).run();
  };
  co_await db::write(db, std::move(work));
}

}  // namespace zelto::repo

#pragma once
// Repository operations: every read and write of the store's tables, each a thin async wrapper
// around one `db::read` or `db::write`.
// Thread contract: callable from any task; the `Db` must outlive the await. Reads see every write
// that returned before they started.

#include <optional>
#include <string>

#include "db/mod.h"
#include "db/repo_competitions.h"
#include "db/repo_packs.h"
#include "db/repo_sessions.h"

namespace zelto::repo {

namespace asio = boost::asio;

// ---- settings ----

// The value stored under `key` (case-sensitive), or nothing when no row has it.
asio::awaitable<std::optional<std::string>> get_setting(const db::Db& db, std::string key);
// Stores `value` under `key`, replacing any earlier value; returns once committed.
asio::awaitable<void> set_setting(const db::Db& db, std::string key, std::string value);

}  // namespace zelto::repo

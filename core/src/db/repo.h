#pragma once
// Repository operations: every read and write of the store's tables, each a thin async wrapper
// around one `db::read` or `db::write`. Settings are here; each other record group has its own
// header, included below.
// Thread contract: callable from any task; the `Db` must outlive the await. Reads see every write
// that returned before they started.

#include <optional>
#include <string>

#include "db/mod.h"
#include "db/repo_activity.h"
#include "db/repo_clocks.h"
#include "db/repo_competitions.h"
#include "db/repo_learner.h"
#include "db/repo_packs.h"
#include "db/repo_seats.h"
#include "db/repo_sessions.h"
#include "db/repo_wipe.h"
#include "util/json.h"

namespace zelto::repo {

namespace asio = boost::asio;

// ---- settings ----

// The value stored under `key` (case-sensitive), or nothing when no row has it.
asio::awaitable<std::optional<std::string>> get_setting(const db::Db& db, std::string key);
// Stores `value` under `key`, replacing any earlier value; returns once committed.
asio::awaitable<void> set_setting(const db::Db& db, std::string key, std::string value);

// The value under `key` read as the JSON form of T; nothing when absent or when the text is not
// a valid T (the stored text is left as it is). Store failures are thrown.
template <class T>
asio::awaitable<std::optional<T>> get_json_setting(const db::Db& db, std::string key) {
  auto text = co_await get_setting(db, std::move(key));
  if (!text) co_return std::nullopt;
  try {
    co_return json::from_text<T>(*text);
  } catch (const json::DecodeError&) {
    co_return std::nullopt;
  }
}

// Stores `value` as compact JSON text under `key`.
template <class T>
asio::awaitable<void> set_json_setting(const db::Db& db, std::string key, T value) {
  auto text = json::to_text(value);
  co_await set_setting(db, std::move(key), std::move(text));
}

}  // namespace zelto::repo

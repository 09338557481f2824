// The online account as the core keeps it: token slot, service address, probe and the rules of
// the automatic check-in.
#include <sodium.h>

#include "app/app.h"
#include "crypto.h"
#include "db/repo.h"
#include "util/async.h"
#include "util/time.h"

namespace zelto::app {

bool is_signed_in(App& app) {
  std::lock_guard lock(app.cloud_token_mutex);
  return app.cloud_token.has_value();
}

asio::awaitable<std::string> api_endpoint(App& app) {
  std::optional<std::string> stored;
  try {
    stored = co_await repo::get_setting(app.db, "apiEndpoint");
  } catch (const std::exception&) {
    // Falls back to the built-in address: the caller only needs somewhere to send.
  }
  co_return stored ? std::move(*stored) : std::string(kDefaultApiEndpoint);
}

asio::awaitable<cloud::CloudClient> cloud_client(App& app) {
  std::optional<std::string> token;
  {
    std::lock_guard lock(app.cloud_token_mutex);
    token = app.cloud_token;
  }
  auto endpoint = co_await api_endpoint(app);
  co_return cloud::new_client(std::move(endpoint), std::move(token));
}

asio::awaitable<void> store_cloud_token(App& app, std::string token,
                                        const cloud::StudentDto& student) {
  {
    std::lock_guard lock(app.cloud_token_mutex);
    app.cloud_token = token;
  }
  auto sealed = crypto::seal(app.keys.data_key(),
                             {reinterpret_cast<const std::uint8_t*>(token.data()), token.size()});
  sodium_memzero(token.data(), token.size());
  auto sealed_text = crypto::base64_encode(sealed);
  co_await repo::set_setting(app.db, "cloudToken", std::move(sealed_text));
  auto me = cloud::me_from_student(student);
  co_await repo::set_json_setting(app.db, "me", std::move(me));
}

asio::awaitable<bool> check_online(App& app) {
  const auto client = co_await cloud_client(app);
  auto endpoint = client.endpoint;
  bool answered = false;
  try {
    auto probe = [endpoint = std::move(endpoint)] {
      return cloud::probe(endpoint, kOnlineProbeTimeout);
    };
    answered = co_await util::blocking(app.db.blocking, std::move(probe));
  } catch (const std::exception&) {
    answered = false;
  }
  app.online.store(answered, std::memory_order_relaxed);
  if (!answered) co_return false;
  try {
    auto now = util::offset_time(app.clock.now());
    co_await repo::set_setting(app.db, "lastOnlineAt", std::move(now));
  } catch (const std::exception&) {
    // The answer is what counts; the stamp is only informative.
  }
  co_return true;
}

namespace {

// A setting's value, or nothing when it is absent or cannot be read.
asio::awaitable<std::optional<std::string>> setting_or_none(App& app, std::string key) {
  try {
    co_return co_await repo::get_setting(app.db, std::move(key));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

asio::awaitable<bool> results_waiting(App& app) {
  try {
    co_return co_await repo::count_unsent_results(app.db) > 0;
  } catch (const std::exception&) {
    co_return false;
  }
}

// Absent, unreadable or older than the limit; a time in the future is recent.
bool last_check_in_stale(const std::optional<std::string>& stored, util::WallTime now) {
  if (!stored) return true;
  auto at = util::parse_rfc3339(*stored);
  if (!at) return true;
  return now - *at > kCheckInMaxAge;
}

// Records the attempt unless the previous one is under the spacing; true when recorded.
bool take_attempt_slot(App& app) {
  const auto now = app.clock.mono();
  std::lock_guard lock(app.last_auto_check_in_mutex);
  if (app.last_auto_check_in && std::chrono::duration_cast<std::chrono::seconds>(
                                    now - *app.last_auto_check_in) < kAutoCheckInSpacing) {
    return false;
  }
  app.last_auto_check_in = now;
  return true;
}

}  // namespace

asio::awaitable<bool> claim_auto_check_in(App& app) {
  if (!app.online.load(std::memory_order_relaxed)) co_return false;
  if (!is_signed_in(app)) co_return false;
  const auto mode = co_await setting_or_none(app, "mode");
  if (mode != "centre" && mode != "personal") co_return false;
  if (mode == "centre" && co_await setting_or_none(app, "setupDone") != "1") co_return false;
  const bool waiting = co_await results_waiting(app);
  if (!waiting) {
    const auto last = co_await setting_or_none(app, "lastCheckInAt");
    if (!last_check_in_stale(last, app.clock.now())) co_return false;
  }
  co_return take_attempt_slot(app);
}

}  // namespace zelto::app

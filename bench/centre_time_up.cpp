// The time-up phase: every learner starts an exam at once, their durations are set so that all
// of them run out within the same few seconds, and they keep sending heartbeats while the
// server's timekeeper submits them. Measures how long after the last exam's end the last one is
// finished, that each is finished once with one usage event, and the heartbeats meanwhile.

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "centre_phases.h"

namespace zelto::bench {
namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

// The first exam runs out this long after the durations are set, the last kEndSpread later.
constexpr auto kFirstEnd = 3s;
constexpr int kEndSpreadSeconds = 3;
constexpr auto kHeartbeatPeriod = 2s;
// Beyond the goal: the phase gives up this long after the last end.
constexpr auto kGiveUp = 30s;

// A row stamp ("2026-12-27T05:45:08.123Z") as a time point.
SystemClock::time_point from_stamp(const std::string& stamp) {
  std::tm tm{};
  double seconds = 0;
  if (std::sscanf(stamp.c_str(), "%d-%d-%dT%d:%d:%lf", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &seconds) != 6)
    throw std::runtime_error("not a row stamp: " + stamp);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  const auto whole = SystemClock::from_time_t(timegm(&tm));
  return whole +
         std::chrono::duration_cast<SystemClock::duration>(std::chrono::duration<double>(seconds));
}

double seconds_between(SystemClock::time_point a, SystemClock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

class Store {
 public:
  explicit Store(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open store");
    sqlite3_busy_timeout(db_, 10000);
  }
  ~Store() { sqlite3_close(db_); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs `sql` with text parameters, calling `row` for each result row.
  template <class Row>
  void query(const char* sql, const std::vector<std::string>& args, Row row) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    for (std::size_t i = 0; i < args.size(); ++i)
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }
  std::int64_t count(const char* sql) {
    std::int64_t n = 0;
    query(sql, {}, [&](sqlite3_stmt* s) { n = sqlite3_column_int64(s, 0); });
    return n;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string column_text(sqlite3_stmt* s, int i) {
  const auto* text = sqlite3_column_text(s, i);
  return text ? reinterpret_cast<const char*>(text) : "";
}

struct Beats {
  std::mutex mutex;
  std::vector<double> ms;
  std::uint64_t errors = 0;
};

asio::awaitable<void> keep_beating(Phone& phone, std::string token, std::size_t i,
                                   const std::atomic<bool>& stop, Beats& beats) {
  std::mt19937 random(static_cast<unsigned>(i) + 11);
  auto next =
      SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                               kHeartbeatPeriod * std::uniform_real_distribution<>(0, 1)(random));
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  while (!stop) {
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
    next += kHeartbeatPeriod;
    const HttpCall request{"POST", "/api/heartbeat", "", token};
    const HttpResult reply = co_await phone.call(request);
    std::lock_guard lock(beats.mutex);
    beats.ms.push_back(reply.ms);
    if (reply.status != 200) ++beats.errors;
  }
}

}  // namespace

void Phases::time_up(const ServerProcess& server, const std::filesystem::path& path,
                     Results& results) {
  start_sessions(server, kClassLearners);
  Store store(path);

  // Each exam's duration, so that it runs out kFirstEnd to kFirstEnd + spread from now.
  const auto now = SystemClock::now();
  SystemClock::time_point first_end = SystemClock::time_point::max();
  SystemClock::time_point last_end = now;
  std::vector<std::pair<std::string, std::int64_t>> durations;
  store.query(
      "SELECT id, startedAt FROM Session WHERE status = 'in_progress'", {}, [&](sqlite3_stmt* s) {
        const auto started = from_stamp(column_text(s, 1));
        const double ends_in = std::chrono::duration<double>(kFirstEnd).count() +
                               static_cast<double>(durations.size() % (kEndSpreadSeconds + 1));
        const auto duration =
            static_cast<std::int64_t>(std::ceil(seconds_between(started, now) + ends_in));
        const auto end = started + std::chrono::seconds(duration);
        first_end = std::min(first_end, end);
        last_end = std::max(last_end, end);
        durations.emplace_back(column_text(s, 0), duration);
      });
  store.exec("BEGIN IMMEDIATE");
  for (const auto& [id, duration] : durations) {
    store.query("UPDATE Session SET durationSec = ?2 WHERE id = ?1", {id, std::to_string(duration)},
                [](sqlite3_stmt*) {});
  }
  store.exec("COMMIT");

  // The phones beat until every exam is finished or the phase gives up.
  std::atomic<bool> stop{false};
  Beats beats;
  std::thread watch([&] {
    const auto give_up = last_end + kGiveUp;
    Store reader(path);
    while (SystemClock::now() < give_up &&
           reader.count("SELECT count(*) FROM Session WHERE status = 'in_progress'") > 0) {
      std::this_thread::sleep_for(100ms);
    }
    stop = true;
  });
  {
    LoadThreads threads(load_threads_);
    std::vector<std::unique_ptr<Phone>> phones;
    for (std::size_t i = 0; i < kClassLearners; ++i) {
      auto executor = threads.executor();
      phones.push_back(std::make_unique<Phone>(executor, phone_address(i), server.port()));
      asio::co_spawn(executor, keep_beating(*phones.back(), learners_[i].token, i, stop, beats),
                     asio::detached);
    }
    threads.run();
  }
  watch.join();

  // Each exam finished once, by the timekeeper, with one usage event.
  std::unordered_map<std::string, std::int64_t> events;
  store.query(
      "SELECT json_extract(data, '$.session'), count(*) FROM UsageLog "
      "WHERE kind = 'session_auto_submit' GROUP BY 1",
      {}, [&](sqlite3_stmt* s) { events[column_text(s, 0)] = sqlite3_column_int64(s, 1); });
  SystemClock::time_point last_finished = last_end;
  std::size_t finished = 0, once = 0;
  for (const auto& entry : durations) {
    store.query("SELECT status, submittedAt FROM Session WHERE id = ?1", {entry.first},
                [&](sqlite3_stmt* s) {
                  if (column_text(s, 0) != "auto_submitted") return;
                  ++finished;
                  last_finished = std::max(last_finished, from_stamp(column_text(s, 1)));
                });
    if (events[entry.first] == 1) ++once;
  }
  results.timeup_exams = durations.size();
  results.timeup_finished = finished;
  results.timeup_with_one_event = once;
  results.timeup_last_finished_s = finished == durations.size()
                                       ? seconds_between(last_end, last_finished)
                                       : std::chrono::duration<double>(kGiveUp).count();
  results.timeup_heartbeat_p99_ms = percentile(beats.ms, 99);
  std::printf(
      "time-up: %zu exams running out within %.1f s: the last finished %.2f s after the "
      "last end; %zu auto-submitted, %zu with exactly one usage event; %zu heartbeats "
      "meanwhile, %llu errors, p50 %.2f ms, p99 %.2f ms\n",
      durations.size(), seconds_between(first_end, last_end), results.timeup_last_finished_s,
      finished, once, beats.ms.size(), static_cast<unsigned long long>(beats.errors),
      percentile(beats.ms, 50), results.timeup_heartbeat_p99_ms);
}

}  // namespace zelto::bench

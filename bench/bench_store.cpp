// Answer saves through the writer thread against the same statement in a plain loop on one
// connection. Both roads run at synchronous NORMAL for the ratio, so that it measures the
// writer's own cost rather than the disk's sync; the store's own setting (FULL) follows as
// figures for reference. Prints each throughput and the line "ratio writer_vs_raw_sqlite R".

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/mod.h"
#include "util/async.h"

namespace {

namespace asio = boost::asio;
using namespace zelto;
using Clock = std::chrono::steady_clock;
using bench::median;

// A multiple of kSenders, which keeps the senders on separate rows; see save_range.
constexpr int kRows = 64;
constexpr int kOps = 20000;
constexpr int kRounds = 5;
// At FULL every commit waits for the disk: fewer saves, for reference only.
constexpr int kFullOps = 1000;
constexpr int kFullRounds = 3;
constexpr int kSenders = 4;

// Both roads run this one text, and apply binds its parameters by number, so a change of order
// here must be repeated there.
constexpr std::string_view kUpdate =
    "UPDATE Session SET answersJson = ?2, typedJson = ?3, current = ?4, timeUsedSec = ?5 "
    "WHERE id = ?1";

struct Save {
  std::string id;
  std::string answers;
  std::int64_t current;
  double time_used;
};

// Builds an object with the given number of answers: 2 gives {"q1000":0,"q1001":1} and 0 gives {}.
std::string answers_json(int filled) {
  std::string out = "{";
  for (int q = 0; q < filled; ++q) {
    if (q) out += ',';
    out += "\"q" + std::to_string(1000 + q) + "\":" + std::to_string(q % 4);
  }
  return out + "}";
}

// The saves one run performs, made up front so both roads bind the same values.
std::vector<Save> make_saves(int count) {
  std::vector<Save> saves;
  saves.reserve(count);
  for (int i = 0; i < count; ++i) {
    // Spreads the saves over the 64 rows with 1 to 40 answers each. Save 70 goes to row s6 with 31
    // answers, current 30 and 17.5 seconds used.
    saves.push_back(
        Save{"s" + std::to_string(i % kRows), answers_json(i % 40 + 1), i % 40, i * 0.25});
  }
  return saves;
}

// The rows must exist before any run: an UPDATE that matches no row still succeeds, and the
// benchmark would then time empty work.
void seed(db::Connection& conn) {
  auto insert = conn.prepare(
      "INSERT INTO Session (id, surface, configJson, questionIdsJson, startedAt, durationSec, "
      "status) VALUES (?1, 'me', '{}', '[]', '2026-01-01T00:00:00.000Z', 3600, 'in_progress')");
  for (int r = 0; r < kRows; ++r) {
    insert.bind(1, "s" + std::to_string(r)).run();
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    insert.reset();
  }
}

void apply(db::Statement& stmt, const Save& s) {
  stmt.bind(1, s.id).bind(2, s.answers).bind(3, "{}").bind(4, s.current).bind(5, s.time_used);
  stmt.run();
}

double per_second(std::size_t ops, Clock::duration took) {
  return static_cast<double>(ops) / std::chrono::duration<double>(took).count();
}

// There is no surrounding transaction, so each UPDATE commits by itself, and the statement is
// prepared once outside the timing.
double run_raw(db::Connection& conn, const std::vector<Save>& saves) {
  auto stmt = conn.prepare(kUpdate);
  const auto start = Clock::now();
  for (const auto& s : saves) {
    apply(stmt, s);
    stmt.reset();
  }
  return per_second(saves.size(), Clock::now() - start);
}

// Sends every step-th save, one at a time. With four senders, sender 1 takes saves 1, 5, 9 and so
// on; as 64 is a multiple of 4, no two senders touch the same row.
asio::awaitable<void> save_range(const db::Db& db, const std::vector<Save>& saves, std::size_t first,
                                 std::size_t step) {
  for (std::size_t i = first; i < saves.size(); i += step) {
    // The job carries a pointer, not a copy of the strings, so the list must stay unchanged until
    // the write has been awaited.
    const Save* s = &saves[i];
    auto job = [s](db::Connection& conn) {
      auto stmt = conn.cached(kUpdate);
      apply(*stmt, *s);
    };
    co_await db::write(db, job);
  }
}

double run_writer(util::Runtime& rt, const db::Db& db, const std::vector<Save>& saves,
                  int senders) {
  const auto start = Clock::now();
  // The coroutines reach this counter and the sender lambda by reference. Both outlive them
  // because the function returns only after the last sender has counted itself.
  std::atomic<int> finished{0};
  auto sender = [&](std::size_t first) -> asio::awaitable<void> {
    co_await save_range(db, saves, first, senders);
    ++finished;
  };
  if (senders == 1) {
    // With one sender each save waits for the one before it, which is the like-for-like comparison
    // with run_raw.
    rt.run_sync(sender(0));
  } else {
    for (int i = 0; i < senders; ++i) rt.spawn(sender(i));
    while (finished != senders) std::this_thread::yield();
  }
  return per_second(saves.size(), Clock::now() - start);
}

struct Rates {
  double raw = 0;
  double sequential = 0;
  double concurrent = 0;
};

// Both roads at `synchronous`, the median of `rounds` after a warm-up.
Rates measure(util::Runtime& rt, db::Connection& raw, const db::Db& db, const char* synchronous,
              int ops, int rounds) {
  const std::string pragma = std::string("PRAGMA synchronous = ") + synchronous;
  raw.exec(pragma);
  rt.run_sync(db::write(db, [pragma](db::Connection& conn) { conn.exec(pragma); }));
  const auto saves = make_saves(ops);
  std::vector<double> raw_rates, writer_rates, concurrent_rates;
  run_raw(raw, saves);  // warm-up
  run_writer(rt, db, saves, 1);
  for (int round = 0; round < rounds; ++round) {
    raw_rates.push_back(run_raw(raw, saves));
    writer_rates.push_back(run_writer(rt, db, saves, 1));
    // The three kinds of run take turns within a round, so a drift in the machine's speed falls on
    // each of them.
    concurrent_rates.push_back(run_writer(rt, db, saves, kSenders));
  }
  return {median(raw_rates), median(writer_rates), median(concurrent_rates)};
}

}  // namespace

int main() {
  const bench::BenchFolder folder;
  const std::filesystem::path& dir = folder.path();
  {
    util::Runtime rt;

    // The roads use separate database files, so neither waits for the other's locks.
    auto raw = db::Connection::open((dir / "raw.db").string());
    db::configure_connection(raw, false);
    // Creates the Session table that seed inserts into, so it has to come first.
    db::migrate(raw);
    seed(raw);

    auto db = db::open_store((dir / "writer.db").string(), rt.blocking());
    rt.run_sync(db::write(db, [](db::Connection& conn) { seed(conn); }));

    const Rates normal = measure(rt, raw, db, "NORMAL", kOps, kRounds);
    std::printf("raw_sqlite_updates_per_s %.0f\n", normal.raw);
    std::printf("writer_sequential_updates_per_s %.0f\n", normal.sequential);
    std::printf("writer_%d_senders_updates_per_s %.0f\n", kSenders, normal.concurrent);
    const Rates full = measure(rt, raw, db, "FULL", kFullOps, kFullRounds);
    std::printf("at synchronous FULL, the store's setting: raw %.0f/s, writer sequential %.0f/s, "
                "%d senders %.0f/s\n",
                full.raw, full.sequential, kSenders, full.concurrent);
    // The share of the plain loop's speed that the writer keeps: 40,000 against 50,000 updates per
    // second prints 0.800.
    std::printf("ratio writer_vs_raw_sqlite %.3f (synchronous NORMAL for both)\n",
                normal.sequential / normal.raw);
  }
  return 0;
}

// A store on a disk that fills up while learners write, through the real writer: once the disk has
// room again, whether the store's own log gave it back or space was freed, writes go through
// again; while space lasts the log stays within its bound; and nothing acknowledged is lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/mod.h"
#include "db/refusing_vfs.h"
#include "db/store_fixture.h"
#include "util/log.h"

namespace zelto::db {
namespace {

namespace asio = boost::asio;
using testing::wait_for;

constexpr int kWriters = 4;
constexpr int kRowsEach = 16;
// Each write rewrites a row of this many bytes, about four pages of the log, as an answer save
// rewrites its session: the store file keeps its size and the log takes the writes.
constexpr int kRowBytes = 16000;

class FullDisk : public ::testing::Test {
 protected:
  // First, so it outlives every connection.
  testing::RefusingDisk disk;
  testing::TempDir dir;
  util::Runtime runtime{2, 2};
  std::optional<Db> db;
  // The version of each row as last acknowledged.
  std::vector<std::int64_t> acked = std::vector<std::int64_t>(kWriters * kRowsEach, 0);
  std::uintmax_t longest_log = 0;
  std::string failure;

  std::string path() { return dir.file("zelto.db"); }
  std::uintmax_t log_size() {
    std::error_code missing;
    const auto size = std::filesystem::file_size(path() + "-wal", missing);
    return missing ? 0 : size;
  }

  void open() {
    db.emplace(open_store(path(), runtime.blocking()));
    runtime.run_sync(write(*db, [](Connection& c) {
      c.exec(
          "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, version INTEGER, x BLOB);"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 63) "
          "INSERT OR IGNORE INTO t SELECT i, 0, zeroblob(16000) FROM n");
      // The rows in the store file itself, as in a store that has run for a while: a log that
      // held pages past the file's end would need room for them before it could go.
      c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }));
  }

  // Each writer rewrites its own rows in turn, `rounds` times; returns how many writes the disk
  // refused. Any other failure is kept in `failure`.
  int write_rounds(int rounds) {
    std::atomic<int> running{kWriters};
    std::atomic<int> refused{0};
    auto writer = [&](int first) -> asio::awaitable<void> {
      for (int round = 0; round < rounds; ++round) {
        for (int row = first; row < first + kRowsEach; ++row) {
          const std::int64_t version = acked[row] + 1;
          try {
            co_await write(*db, [row, version](Connection& c) {
              auto s = c.cached("UPDATE t SET version = ?2, x = randomblob(?3) WHERE id = ?1");
              s->bind(1, std::int64_t{row}).bind(2, version).bind(3, std::int64_t{kRowBytes});
              s->run();
            });
            acked[row] = version;
          } catch (const std::exception& e) {
            if (sqlite_code(std::current_exception()) == SQLITE_FULL)
              ++refused;
            else
              failure = e.what();
          }
          longest_log = std::max(longest_log, log_size());
        }
      }
      --running;
    };
    for (int w = 0; w < kWriters; ++w) runtime.spawn(writer(w * kRowsEach));
    EXPECT_TRUE(wait_for([&] { return running == 0; }, std::chrono::seconds(120)));
    return refused;
  }

  // Rows whose stored version is not the one acknowledged, after the store opened again.
  std::vector<std::string> lost() {
    db.reset();
    open();
    const auto stored = runtime.run_sync(read(*db, [](Connection& c) {
      std::vector<std::int64_t> versions;
      auto s = c.prepare("SELECT version FROM t ORDER BY id");
      while (s.step()) versions.push_back(s.int64(0));
      return versions;
    }));
    std::vector<std::string> out;
    for (std::size_t row = 0; row < acked.size(); ++row) {
      if (row >= stored.size() || stored[row] != acked[row])
        out.push_back("row " + std::to_string(row));
    }
    return out;
  }
};

// A disk with a few megabytes free, less than the log's threshold, fills up with the log; then
// two more megabytes are freed. The store takes writes again at once, and from then on the log
// starts again from its beginning within what the disk held rather than fill the space freed.
TEST_F(FullDisk, AfterTheLogFilledTheDiskWritesGoThroughOnceSpaceIsFreed) {
  open();
  const log::CaptureSink quiet;
  disk.capacity(disk.used() + (3 << 20));
  // The disk did fill. Whether the store took writes again before the space was freed depends on
  // whether the log held pages past the store file's end, which need room of their own.
  EXPECT_GT(write_rounds(10), 0);
  disk.capacity(disk.used() + (2 << 20));
  // About 25 MB of rewrites through the 2 MB freed.
  EXPECT_EQ(write_rounds(25), 0);
  EXPECT_EQ(db->health->refusal(), WriteRefusal::none);
  EXPECT_EQ(failure, "");
  disk.capacity(std::nullopt);
  EXPECT_EQ(lost(), std::vector<std::string>{});
}

// The disk fills up completely mid-writes: writes are refused while it is full, and once space
// comes back the first writes go through again.
TEST_F(FullDisk, WritesGoThroughOnceSpaceComesBack) {
  open();
  const log::CaptureSink quiet;
  EXPECT_EQ(write_rounds(2), 0);
  disk.refuse(true);
  EXPECT_EQ(write_rounds(1), kWriters * kRowsEach);
  EXPECT_EQ(db->health->refusal(), WriteRefusal::disk_full);
  disk.refuse(false);
  EXPECT_EQ(write_rounds(2), 0);
  EXPECT_EQ(db->health->refusal(), WriteRefusal::none);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(lost(), std::vector<std::string>{});
}

// While space lasts, steady writes never take the log past its bound: it starts again from its
// beginning long before.
TEST_F(FullDisk, TheLogStaysWithinItsBoundWhileSpaceLasts) {
  open();
  // About 42 MB of rewrites, more than the bound.
  EXPECT_EQ(write_rounds(40), 0);
  EXPECT_EQ(failure, "");
  EXPECT_LE(longest_log, static_cast<std::uintmax_t>(kLogLimitBytes));
  EXPECT_GT(db->checkpoints->done(), 0u);
  EXPECT_EQ(lost(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelto::db

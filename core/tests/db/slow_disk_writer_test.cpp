// The whole writer on a slow disk under steady writes: its batches, the reply poll and the reply
// thread, the checkpointer and the writer's last step, together. The store file's syncs take ten
// times the log's, as on a laptop disk where a checkpoint's sync is the longest wait there is.
// Each write must wait for no more than the writer's work in progress when it came and its own
// commit, which the writer's own counts of its checkpoint work show; the log must start again
// from its beginning; and a power cut in the middle of it must lose nothing acknowledged.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/mod.h"
#include "db/power_cut_vfs.h"
#include "db/store_fixture.h"

namespace zelto::db {
namespace {

namespace asio = boost::asio;
using testing::PowerCutVfs;
using testing::wait_for;

constexpr int kWriters = 8;
constexpr auto kStoreFileSync = std::chrono::milliseconds(200);
constexpr auto kLogSync = std::chrono::milliseconds(20);
// A short log, so that it starts again every second or so rather than every few minutes.
constexpr int kCheckpointAt = 256;
constexpr int kLogStartsWanted = 3;

// The writer's checkpoint work between batches (last steps and copies of the whole log), as
// its own counts show it.
std::uint64_t checkpoint_work(const WriterCounts& counts) {
  return counts.last_steps + counts.whole_log_copies;
}

// What one acknowledged write saw of the writer's checkpoint work: as counted just before it was
// queued, just after, and when it ran on the writer thread.
struct Wait {
  std::uint64_t before = 0;
  std::uint64_t queued = 0;
  std::uint64_t ran = 0;
  std::size_t store_file_syncs = 0;  // of the writer thread, from before its queueing to its answer
};

class SlowDisk : public ::testing::Test {
 protected:
  // First, so it outlives every connection.
  PowerCutVfs vfs;
  testing::TempDir dir;
  util::Runtime runtime{4, 4};
  std::optional<Db> db;
  std::vector<std::int64_t> acked = std::vector<std::int64_t>(kWriters, 0);
  std::vector<std::vector<Wait>> waits = std::vector<std::vector<Wait>>(kWriters);
  std::string failure;

  ~SlowDisk() override { close(); }

  void open() { db.emplace(open_store(dir.file("zelto.db"), runtime.blocking(), kCheckpointAt)); }
  void close() {
    db.reset();
    // The writer thread closes its connections on its own once the store handle is gone.
    ASSERT_TRUE(wait_for([&] { return vfs.open_files() == 0; }));
  }

  // Rewrites its row once, unless the power is cut; `done` counts it either way.
  asio::awaitable<void> write_once(int row, std::atomic<int>& done) {
    try {
      if (!vfs.cut()) co_await write_row(row);
    } catch (const std::exception& e) {
      if (!vfs.cut()) failure = e.what();
    }
    ++done;
  }

  asio::awaitable<void> write_row(int row) {
    const std::int64_t version = acked[row] + 1;
    Wait wait;
    std::thread::id writer_thread;
    auto work = [row, version, &wait, &writer_thread](Connection& c) {
      wait.ran = checkpoint_work(writer_counts());
      writer_thread = std::this_thread::get_id();
      auto s = c.cached("UPDATE t SET version = ?2, x = randomblob(2000) WHERE id = ?1");
      s->bind(1, std::int64_t{row}).bind(2, version).run();
    };
    // As write() queues it, with the writer's counts read on either side of the queueing.
    auto reply = util::make_reply<void>();
    WriterJobBox job =
        std::make_unique<detail::Job<decltype(work)>>(std::move(work), std::move(reply.first));
    const auto syncs_from = vfs.syncs_ended();
    wait.before = checkpoint_work(writer_counts());
    if (!co_await db->writer.send(std::move(job))) throw writer_gone();
    wait.queued = checkpoint_work(writer_counts());
    co_await reply.second.receive(kWriterReplyPoll);
    if (vfs.cut()) co_return;
    for (const auto& sync : vfs.syncs_since(syncs_from))
      if (sync.thread == writer_thread && sync.store_file) ++wait.store_file_syncs;
    acked[row] = version;
    waits[row].push_back(wait);
  }

  // Every writer rewrites its row once, all at the same moment, and each round begins once the
  // last has been answered: a class saving answers steadily, a batch or two at a time.
  void write_round() {
    std::atomic<int> done{0};
    for (int row = 0; row < kWriters; ++row) runtime.spawn(write_once(row, done));
    ASSERT_TRUE(wait_for([&] { return done == kWriters; }, std::chrono::seconds(120)));
  }
};

TEST_F(SlowDisk, TheWholeWriterKeepsWritesShortStartsTheLogAgainAndLosesNothing) {
  open();
  runtime.run_sync(write(*db, [](Connection& c) {
    c.exec(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, version INTEGER, x BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 7) "
        "INSERT INTO t SELECT i, 0, zeroblob(2000) FROM n");
  }));
  // Whatever the writer does about the log the set-up left, it has done once the next write ran.
  runtime.run_sync(write(*db, [](Connection&) {}));
  vfs.sync_delays(kStoreFileSync, kLogSync);
  const auto starts_before = vfs.log_starts();
  const auto counts_before = writer_counts();
  // A bound far above the rounds this takes on any machine: the syncs are the disk model's.
  for (int round = 0; round < 2000 && vfs.log_starts() < starts_before + kLogStartsWanted; ++round)
    write_round();
  ASSERT_GE(vfs.log_starts(), starts_before + kLogStartsWanted);
  const auto counts = writer_counts();
  // The power goes off in the middle of a round, within a few commits or a checkpoint.
  std::mt19937_64 chance(7);
  vfs.cut_after(std::uniform_int_distribution<std::uint64_t>(1, 200)(chance));
  while (!vfs.cut()) write_round();
  EXPECT_EQ(failure, "");

  // No checkpoint work of the writer began while a write was queued: a write waits for the
  // batch or the last step under way when it came, then for its own batch. Only those that came
  // while a last step was under way (or just as it began) waited for a sync of the store file.
  std::size_t writes = 0, around_a_step = 0, behind_a_store_sync = 0;
  for (const auto& of_writer : waits) {
    for (const Wait& wait : of_writer) {
      ++writes;
      EXPECT_EQ(wait.ran, wait.queued) << "write " << writes;
      if (wait.ran != wait.before) ++around_a_step;
      if (wait.store_file_syncs > 0) ++behind_a_store_sync;
      EXPECT_LE(wait.store_file_syncs, 1u) << "write " << writes;
    }
  }
  // The checkpointer and the last steps kept up: the writer never had to copy the whole log.
  EXPECT_EQ(counts.whole_log_copies, counts_before.whole_log_copies);
  EXPECT_GE(counts.last_steps - counts_before.last_steps, std::uint64_t{kLogStartsWanted});
  RecordProperty("writes", static_cast<int>(writes));
  RecordProperty("writes_queued_as_a_last_step_began", static_cast<int>(around_a_step));
  RecordProperty("writes_behind_a_store_file_sync", static_cast<int>(behind_a_store_sync));
  RecordProperty("commits", static_cast<int>(counts.commits - counts_before.commits));
  RecordProperty("last_steps", static_cast<int>(counts.last_steps - counts_before.last_steps));

  close();
  vfs.sync_delays({}, {});
  vfs.restore(0.5, chance);
  open();
  const auto stored = runtime.run_sync(read(*db, [](Connection& c) {
    std::vector<std::int64_t> versions;
    auto s = c.prepare("SELECT version FROM t ORDER BY id");
    while (s.step()) versions.push_back(s.int64(0));
    return versions;
  }));
  ASSERT_EQ(stored.size(), acked.size());
  for (int row = 0; row < kWriters; ++row) {
    // The write in flight at the cut may have landed.
    EXPECT_TRUE(stored[row] == acked[row] || stored[row] == acked[row] + 1)
        << "row " << row << ": stored " << stored[row] << ", acknowledged " << acked[row];
  }
}

}  // namespace
}  // namespace zelto::db

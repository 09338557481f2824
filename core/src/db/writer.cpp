// The writer thread: batches queued jobs into commits and answers them once committed.
// Thread contract: everything here runs on the writer thread, which alone owns the write
// connection, except start_writer (any thread, once per store) and writer_counts (any thread).

#include <pthread.h>

#include <atomic>
#include <thread>

#include "db/mod.h"
#include "db/reply_thread.h"
#include "util/log.h"

namespace zelto::db {

namespace {

// Runs one of the batch's own statements; false (and nothing thrown) when it fails. Each is
// prepared once, not parsed again for every job of every batch.
bool try_exec(Connection& conn, const char* sql) noexcept {
  try {
    conn.cached(sql)->run();
    return true;
  } catch (...) {
    return false;
  }
}

SqliteError last_error(Connection& conn) {
  const int code = sqlite3_errcode(conn.handle()) & 0xff;
  return SqliteError(code == SQLITE_OK ? SQLITE_ERROR : code, sqlite3_errmsg(conn.handle()));
}

// Records what the disk refused and whether it refused for want of space.
class Refusals {
 public:
  explicit Refusals(WriteHealth& health) : health_(health) {}
  void failed(int code) noexcept {
    health_.failed(code);
    if ((code & 0xff) == SQLITE_FULL) end_.disk_full = true;
  }
  void failed(const std::exception_ptr& failure) noexcept { failed(sqlite_code(failure)); }
  BatchEnd end() const noexcept { return end_; }

 private:
  WriteHealth& health_;
  BatchEnd end_;
};

// A commit that appended to the log shows that the disk takes writes again; one that kept
// nothing shows nothing.
void run_alone(Connection& conn, WriterJob& job, Refusals& refusals, WriteHealth& health,
               const LogWatch& watch) {
  const auto before = watch.commits;
  job.run(conn);
  if (auto failure = job.failure())
    refusals.failed(failure);
  else if (watch.commits != before)
    health.wrote();
}

void answer_all(std::span<WriterJobBox> jobs, ReplyThread* replies) {
  if (replies) {
    replies->answer(jobs);
  } else {
    for (auto& job : jobs) job->answer();
  }
}

std::atomic<std::uint64_t> commits_made{0};
std::atomic<std::uint64_t> jobs_run{0};
std::atomic<std::uint64_t> last_steps{0};
std::atomic<std::uint64_t> whole_log_copies{0};

int on_commit(void* watched, sqlite3*, const char*, int wal_pages) {
  auto& watch = *static_cast<LogWatch*>(watched);
  ++watch.commits;
  watch.pages = wal_pages;
  if (watch.checkpoints) watch.checkpoints->committed(wal_pages);
  return SQLITE_OK;
}

}  // namespace

WriterCounts writer_counts() noexcept {
  return WriterCounts{
      commits_made.load(std::memory_order_relaxed), jobs_run.load(std::memory_order_relaxed),
      last_steps.load(std::memory_order_relaxed), whole_log_copies.load(std::memory_order_relaxed)};
}

void watch_log(Connection& conn, LogWatch& watch) {
  sqlite3_wal_hook(conn.handle(), on_commit, &watch);
}

BatchEnd run_batch(Connection& conn, std::span<WriterJobBox> jobs, WriteHealth& health,
                   LogWatch& watch, ReplyThread* replies) {
  jobs_run.fetch_add(jobs.size(), std::memory_order_relaxed);
  Refusals refusals(health);
  if (jobs.size() == 1 || !try_exec(conn, "BEGIN IMMEDIATE")) {
    commits_made.fetch_add(jobs.size(), std::memory_order_relaxed);
    for (auto& job : jobs) run_alone(conn, *job, refusals, health, watch);
    answer_all(jobs, replies);
    return refusals.end();
  }
  commits_made.fetch_add(1, std::memory_order_relaxed);
  const auto before = watch.commits;
  // Rows a job gave back to its savepoint still leave their pages for the commit to write.
  bool kept = false;
  std::size_t ran = 0;
  std::exception_ptr lost;
  for (; ran < jobs.size() && !lost; ++ran) {
    WriterJob& job = *jobs[ran];
    if (!try_exec(conn, "SAVEPOINT job")) {
      lost = std::make_exception_ptr(last_error(conn));
      break;
    }
    job.run(conn);
    if (!conn.in_transaction()) {
      // SQLite rolled the whole transaction back (a full disk, an I/O error): every write of
      // the batch so far is gone.
      refusals.failed(job.failure());
      lost = std::make_exception_ptr(last_error(conn));
    } else if (auto failure = job.failure()) {
      refusals.failed(failure);
      try_exec(conn, "ROLLBACK TO job");
      try_exec(conn, "RELEASE job");
    } else {
      try_exec(conn, "RELEASE job");
      kept = true;
    }
  }
  if (!lost && !try_exec(conn, "COMMIT")) {
    lost = std::make_exception_ptr(last_error(conn));
  }
  if (lost) {
    refusals.failed(lost);
    if (conn.in_transaction()) try_exec(conn, "ROLLBACK");
    for (std::size_t i = 0; i < ran; ++i) {
      if (!jobs[i]->failure()) jobs[i]->fail(lost);
    }
  } else if (kept && watch.commits != before) {
    health.wrote();
  }
  // Jobs after a lost transaction have not run: they run on their own.
  commits_made.fetch_add(jobs.size() - ran, std::memory_order_relaxed);
  for (std::size_t i = ran; i < jobs.size(); ++i)
    run_alone(conn, *jobs[i], refusals, health, watch);
  answer_all(jobs, replies);
  return refusals.end();
}

void WriterPace::took(std::chrono::nanoseconds batch) noexcept {
  // A moving average over about four batches: one odd batch does not flip the senders' choice.
  const auto before = recent_ns_.load(std::memory_order_relaxed);
  recent_ns_.store(before + (batch.count() - before) / 4, std::memory_order_relaxed);
}

namespace {

// Copies the last pages of the log into the store file, so that the next commit can start the log
// again from its beginning and rewrite its pages rather than lengthen it. Passive: busy (a
// checkpoint of the checkpointer's under way) or not all copied (a reader still on an older
// snapshot), the next checkpoint's news asks again; no reader waits for it.
void last_checkpoint_step(Connection& conn, Checkpointer& checkpoints) {
  last_steps.fetch_add(1, std::memory_order_relaxed);
  checkpoints.last_step_ran();
  const int rc = sqlite3_wal_checkpoint_v2(conn.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                           nullptr, nullptr);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY)
    log::warn(log::target::kDb, "checkpoint failed: {}", sqlite3_errmsg(conn.handle()));
}

// Copies the whole log into the store file and lets the next commit start it again, waiting (up
// to the busy time-out) for a checkpoint under way and for readers on older snapshots. After a
// full disk it also truncates the log, whose space the next write then has.
void start_log_again(Connection& conn, Checkpointer& checkpoints, bool truncate) {
  whole_log_copies.fetch_add(1, std::memory_order_relaxed);
  checkpoints.last_step_ran();
  const int rc = sqlite3_wal_checkpoint_v2(
      conn.handle(), nullptr, truncate ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART,
      nullptr, nullptr);
  // Busy: a reader still holds an older snapshot; the next batch asks again. Full: the log holds
  // pages past the store file's end, which need room first; the next write that meets the full
  // disk tries again, and the write health tells of it.
  if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_FULL)
    log::warn(log::target::kDb, "log restart failed: {}", sqlite3_errmsg(conn.handle()));
}

// Between two batches: keeps the log within its bound. A last step waits for a moment with no job
// queued, as it waits for a sync of the store file and so would a job queued meanwhile: a job
// that came goes into `next` and runs first. Once the log reaches Checkpointer::restart_pages it
// waits no longer: the step if it is due, else a copy of the whole log.
void keep_log_bounded(Connection& conn, Checkpointer& checkpoints, LogWatch& watch, BatchEnd end,
                      util::Receiver<WriterJobBox>& jobs, std::vector<WriterJobBox>& next) {
  const bool at_bound = watch.pages >= checkpoints.restart_pages();
  if (!end.disk_full && checkpoints.wants_last_step()) {
    if (!at_bound) {
      if (auto job = jobs.try_receive()) {
        next.push_back(std::move(*job));
        return;
      }
    }
    last_checkpoint_step(conn, checkpoints);
  } else if (end.disk_full || at_bound) {
    if (end.disk_full) checkpoints.disk_held(watch.pages);
    start_log_again(conn, checkpoints, end.disk_full);
    // Once is enough until the next commit tells the log's length again.
    watch.pages = 0;
  }
}

}  // namespace

void writer_loop(Connection conn, util::Receiver<WriterJobBox> jobs, WriteHealth& health,
                 WriterPace& pace, Checkpointer* checkpoints, ReplyThread* replies) {
  // Answer saves come back to back: a short poll after each batch saves the wake-up of a
  // sleeping thread, which costs more than the write itself.
  constexpr std::chrono::microseconds kPollBeforeSleeping{100};
  LogWatch watch{.checkpoints = checkpoints};
  watch_log(conn, watch);
  std::vector<WriterJobBox> batch;
  while (true) {
    if (batch.empty()) {
      auto first = jobs.receive_blocking(kPollBeforeSleeping);
      if (!first) break;
      batch.push_back(std::move(*first));
    }
    while (batch.size() < kWriterBatchLimit) {
      auto next = jobs.try_receive();
      if (!next) break;
      batch.push_back(std::move(*next));
    }
    const auto start = std::chrono::steady_clock::now();
    const BatchEnd end = run_batch(conn, batch, health, watch, replies);
    pace.took(std::chrono::steady_clock::now() - start);
    batch.clear();
    if (checkpoints) keep_log_bounded(conn, *checkpoints, watch, end, jobs, batch);
  }
  // The hook's watch ends with this frame; the connection closes with it too.
  sqlite3_wal_hook(conn.handle(), nullptr, nullptr);
}

void start_writer(Connection conn, util::Receiver<WriterJobBox> jobs,
                  std::shared_ptr<Checkpointer> checkpoints, std::shared_ptr<WriteHealth> health,
                  std::shared_ptr<WriterPace> pace) {
  sqlite3_wal_autocheckpoint(conn.handle(), 0);
  auto replies = std::make_unique<ReplyThread>();
  with_context("spawn writer thread", [&] {
    std::thread thread([conn = std::move(conn), jobs = std::move(jobs),
                        checkpoints = std::move(checkpoints), health = std::move(health),
                        pace = std::move(pace), replies = std::move(replies)]() mutable {
      writer_loop(std::move(conn), std::move(jobs), *health, *pace, checkpoints.get(),
                  replies.get());
      // Every job handed over is answered before the writer thread ends.
      replies.reset();
    });
    // Naming is cosmetic (debuggers, top); a failure to name does not stop the store.
    pthread_setname_np(thread.native_handle(), kWriterThreadName);
    thread.detach();
  });
}

}  // namespace zelto::db

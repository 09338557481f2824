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

// The changes made on the connection so far, to tell a commit that wrote from one that did not.
sqlite3_int64 changes(Connection& conn) noexcept { return sqlite3_total_changes64(conn.handle()); }

SqliteError last_error(Connection& conn) {
  const int code = sqlite3_errcode(conn.handle()) & 0xff;
  return SqliteError(code == SQLITE_OK ? SQLITE_ERROR : code, sqlite3_errmsg(conn.handle()));
}

void run_alone(Connection& conn, WriterJob& job, WriteHealth& health) {
  const auto before = changes(conn);
  job.run(conn);
  if (auto failure = job.failure())
    health.failed(sqlite_code(failure));
  else if (changes(conn) != before)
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

}  // namespace

WriterCounts writer_counts() noexcept {
  return WriterCounts{commits_made.load(std::memory_order_relaxed),
                      jobs_run.load(std::memory_order_relaxed)};
}

void run_batch(Connection& conn, std::span<WriterJobBox> jobs, WriteHealth& health,
               ReplyThread* replies) {
  jobs_run.fetch_add(jobs.size(), std::memory_order_relaxed);
  if (jobs.size() == 1 || !try_exec(conn, "BEGIN IMMEDIATE")) {
    commits_made.fetch_add(jobs.size(), std::memory_order_relaxed);
    for (auto& job : jobs) run_alone(conn, *job, health);
    answer_all(jobs, replies);
    return;
  }
  commits_made.fetch_add(1, std::memory_order_relaxed);
  const auto before = changes(conn);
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
      health.failed(sqlite_code(job.failure()));
      lost = std::make_exception_ptr(last_error(conn));
    } else if (auto failure = job.failure()) {
      health.failed(sqlite_code(failure));
      try_exec(conn, "ROLLBACK TO job");
      try_exec(conn, "RELEASE job");
    } else {
      try_exec(conn, "RELEASE job");
    }
  }
  if (!lost && !try_exec(conn, "COMMIT")) {
    lost = std::make_exception_ptr(last_error(conn));
  }
  if (lost) {
    health.failed(sqlite_code(lost));
    if (conn.in_transaction()) try_exec(conn, "ROLLBACK");
    for (std::size_t i = 0; i < ran; ++i) {
      if (!jobs[i]->failure()) jobs[i]->fail(lost);
    }
  } else if (changes(conn) != before) {
    health.wrote();
  }
  // Jobs after a lost transaction have not run: they run on their own.
  commits_made.fetch_add(jobs.size() - ran, std::memory_order_relaxed);
  for (std::size_t i = ran; i < jobs.size(); ++i) run_alone(conn, *jobs[i], health);
  answer_all(jobs, replies);
}

void WriterPace::took(std::chrono::nanoseconds batch) noexcept {
  // A moving average over about four batches: one odd batch does not flip the senders' choice.
  const auto before = recent_ns_.load(std::memory_order_relaxed);
  recent_ns_.store(before + (batch.count() - before) / 4, std::memory_order_relaxed);
}

namespace {

// Copies the last pages of the log into the store file, so that the next commit can start the log
// again from its beginning and rewrite its pages rather than lengthen it. Passive: busy (the
// checkpointer's own checkpoint under way) or not all copied (a reader still on an older
// snapshot), the next checkpoint's news asks again; no reader or write waits for it.
void last_checkpoint_step(Connection& conn, Checkpointer& checkpoints) {
  checkpoints.last_step_ran();
  const int rc = sqlite3_wal_checkpoint_v2(conn.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                           nullptr, nullptr);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY)
    log::warn(log::target::kDb, "checkpoint failed: {}", sqlite3_errmsg(conn.handle()));
}

}  // namespace

void writer_loop(Connection conn, util::Receiver<WriterJobBox> jobs, WriteHealth& health,
                 WriterPace& pace, Checkpointer* checkpoints, ReplyThread* replies) {
  // Answer saves come back to back: a short poll after each batch saves the wake-up of a
  // sleeping thread, which costs more than the write itself.
  constexpr std::chrono::microseconds kPollBeforeSleeping{100};
  std::vector<WriterJobBox> batch;
  while (auto first = jobs.receive_blocking(kPollBeforeSleeping)) {
    batch.push_back(std::move(*first));
    while (batch.size() < kWriterBatchLimit) {
      auto next = jobs.try_receive();
      if (!next) break;
      batch.push_back(std::move(*next));
    }
    const auto start = std::chrono::steady_clock::now();
    run_batch(conn, batch, health, replies);
    pace.took(std::chrono::steady_clock::now() - start);
    batch.clear();
    if (checkpoints && checkpoints->wants_last_step()) last_checkpoint_step(conn, *checkpoints);
  }
}

namespace {

int on_commit(void* checkpoints, sqlite3*, const char*, int wal_pages) {
  static_cast<Checkpointer*>(checkpoints)->committed(wal_pages);
  return SQLITE_OK;
}

}  // namespace

void start_writer(Connection conn, util::Receiver<WriterJobBox> jobs,
                  std::shared_ptr<Checkpointer> checkpoints, std::shared_ptr<WriteHealth> health,
                  std::shared_ptr<WriterPace> pace) {
  sqlite3_wal_autocheckpoint(conn.handle(), 0);
  // The hook's checkpointer lives as long as the writer thread, which holds it.
  sqlite3_wal_hook(conn.handle(), on_commit, checkpoints.get());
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

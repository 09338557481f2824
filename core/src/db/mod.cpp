#include "db/mod.h"

#include <fmt/format.h>
#include <pthread.h>

#include <atomic>
#include <thread>

#include "db/reply_thread.h"
#include "db/sql_functions.h"
#include "util/log.h"

namespace zelto::db {
namespace {

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) throw_last_error(db, rc);
}

std::int64_t user_version(Connection& conn) {
  auto stmt = conn.prepare("PRAGMA user_version");
  stmt.step();
  return stmt.int64(0);
}

}  // namespace

// ---- schema ----

void configure_connection(Connection& conn, bool read_only) {
  sqlite3* db = conn.handle();
  // Debian's library leaves C-level extension loading on; nothing here ever loads one.
  check(db, sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr));
  check(db, sqlite3_busy_timeout(db, 10000));
  conn.exec("PRAGMA journal_mode = WAL");
  // Connections that write sync the log at every commit: with NORMAL a commit made since the
  // last checkpoint survives a crash of the program but not a power cut, and a saved answer
  // must survive both. The writer's batches make that one sync for many jobs. Readers never
  // commit, so NORMAL costs them nothing.
  conn.exec(read_only ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL");
  conn.exec("PRAGMA foreign_keys = ON");
  conn.exec("PRAGMA temp_store = MEMORY");
  if (read_only) conn.exec("PRAGMA query_only = ON");
  register_functions(conn);
}

void migrate(Connection& conn) {
  const auto all = migrations();
  const std::int64_t applied = user_version(conn);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (static_cast<std::int64_t>(i) < applied) continue;
    const Migration& m = all[i];
    const auto context = fmt::format("apply migration {}", m.name);
    Transaction tx(conn);
    with_context(context, [&] { conn.exec(m.sql); });
    conn.exec(fmt::format("PRAGMA user_version = {}", i + 1));
    with_context(context, [&] { tx.commit(); });
    log::info(log::target::kDb, "applied migration {}", m.name);
  }
}

// ---- writer ----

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

// ---- checkpoints ----

Checkpointer::Checkpointer(Connection conn, int pages) : conn_(std::move(conn)), pages_(pages) {
  thread_ = std::thread([this] { loop(); });
}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  thread_.join();
}

void Checkpointer::committed(int wal_pages) noexcept {
  if (wal_pages < pages_) return;
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  wanted_.notify_one();
}

std::size_t Checkpointer::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

bool Checkpointer::wants_last_step() const noexcept {
  const int uncopied = uncopied_.load(std::memory_order_relaxed);
  return uncopied >= 0 && uncopied <= kLastCheckpointStep;
}

void Checkpointer::last_step_ran() noexcept { uncopied_.store(-1, std::memory_order_relaxed); }

void Checkpointer::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wanted_.wait(lock, [&] { return requested_ || stopping_; });
    if (stopping_) return;
    requested_ = false;
    lock.unlock();
    // Passive: readers and the writer go on meanwhile; what it cannot copy yet waits for the
    // next request.
    int log_pages = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(conn_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                             &log_pages, &copied);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
      log::warn(log::target::kDb, "checkpoint failed: {}", sqlite3_errmsg(conn_.handle()));
    uncopied_.store(rc == SQLITE_OK ? log_pages - copied : -1, std::memory_order_relaxed);
    lock.lock();
    ++done_;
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

// ---- read pool ----

ReadPool::ReadPool(std::vector<Connection> connections) : idle_(std::move(connections)) {}

std::size_t ReadPool::idle() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t ReadPool::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

Connection take_reader(ReadPool& pool) {
  std::unique_lock lock(pool.mutex_);
  ++pool.waiting_;
  pool.available_.wait(lock, [&] { return !pool.idle_.empty(); });
  --pool.waiting_;
  Connection conn = std::move(pool.idle_.back());
  pool.idle_.pop_back();
  return conn;
}

void give_back_reader(ReadPool& pool, Connection conn) {
  {
    std::lock_guard lock(pool.mutex_);
    pool.idle_.push_back(std::move(conn));
  }
  pool.available_.notify_one();
}

// ---- read connections of the calling thread ----

LocalReaders::Shelf& LocalReaders::shelf() {
  static std::atomic<std::size_t> next_thread{0};
  thread_local const std::size_t thread_number = next_thread++;
  return shelves_[thread_number % kShelves];
}

Connection LocalReaders::take() {
  Shelf& mine = shelf();
  {
    std::lock_guard lock(mine.mutex);
    if (!mine.idle.empty()) {
      Connection conn = std::move(mine.idle.back());
      mine.idle.pop_back();
      return conn;
    }
  }
  // Opened outside the lock: opening reads the file, and other takers need not wait for it.
  auto conn = with_context("open read conn", [&] { return Connection::open(path_); });
  configure_connection(conn, true);
  ++opened_;
  return conn;
}

void LocalReaders::give_back(Connection conn) {
  Shelf& mine = shelf();
  std::lock_guard lock(mine.mutex);
  mine.idle.push_back(std::move(conn));
}

std::size_t LocalReaders::opened() const { return opened_.load(); }

// ---- the store handle ----

Db open_store(const std::string& path, util::BlockingExecutor blocking, int checkpoint_pages) {
  auto writer = with_context(fmt::format("open {}", path), [&] { return Connection::open(path); });
  configure_connection(writer, false);
  migrate(writer);

  auto checkpoint_conn =
      with_context("open checkpoint conn", [&] { return Connection::open(path); });
  configure_connection(checkpoint_conn, false);
  auto checkpoints = std::make_shared<Checkpointer>(std::move(checkpoint_conn), checkpoint_pages);

  auto [sender, receiver] = util::make_channel<WriterJobBox>(kWriterQueueCapacity);
  auto health = std::make_shared<WriteHealth>();
  auto pace = std::make_shared<WriterPace>();
  start_writer(std::move(writer), std::move(receiver), checkpoints, health, pace);

  std::vector<Connection> readers;
  readers.reserve(kReadConnections);
  for (int i = 0; i < kReadConnections; ++i) {
    auto conn = with_context("open read conn", [&] { return Connection::open(path); });
    configure_connection(conn, true);
    readers.push_back(std::move(conn));
  }
  return Db{path,
            std::move(sender),
            std::make_shared<ReadPool>(std::move(readers)),
            blocking,
            std::make_shared<LocalReaders>(path),
            std::move(checkpoints),
            std::move(health),
            std::move(pace)};
}

SqliteError writer_gone() { return SqliteError(SQLITE_ABORT, "writer task is gone"); }
SqliteError writer_dropped_reply() { return SqliteError(SQLITE_ABORT, "writer dropped reply"); }
Error read_join_error(std::string_view failure) {
  return Error(fmt::format("read task join error: {}", failure));
}

// ---- transactions ----

// Prepared once per connection: every guarded request and every writer job opens one.
Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.cached("SAVEPOINT tx")->run(); }

Transaction::~Transaction() {
  // SQLite may already have rolled back on its own after some errors; only roll back what is open.
  if (!done_ && conn_.in_transaction()) {
    sqlite3_exec(conn_.handle(), "ROLLBACK TO tx", nullptr, nullptr, nullptr);
    sqlite3_exec(conn_.handle(), "RELEASE tx", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  conn_.cached("RELEASE tx")->run();
  done_ = true;
}

}  // namespace zelto::db

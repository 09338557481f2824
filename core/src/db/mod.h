#pragma once
// The store engine: connection set-up, schema migrations, the writer thread with its bounded job
// queue, and the pool of read connections.
// Thread contract: `Db` is shared freely between tasks; writes run one at a time on the writer
// thread in the order the queue accepted them; reads run on the blocking pool, at most four at
// once, and short reads by key on the calling thread (`read_here`), each on a connection of its
// own. Lifetime: the writer thread ends when every copy of the `Db` is gone.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "db/sqlite.h"
#include "db/write_health.h"
#include "util/async.h"
#include "util/error.h"

namespace zelto::db {

namespace asio = boost::asio;

inline constexpr std::size_t kWriterQueueCapacity = 1024;
inline constexpr int kReadConnections = 4;
// Linux caps thread names at 15 characters.
inline constexpr const char* kWriterThreadName = "zelto-sqlite-wr";

// ---- schema ----

struct Migration {
  std::string_view name;
  std::string_view sql;
};

// Every migration in the order it applies; user_version counts those applied.
std::span<const Migration> migrations();

// Busy time-out, WAL, synchronous FULL and the log's size limit for connections that write
// (NORMAL for read ones), foreign keys, in-memory temp store, no extension loading, query_only for
// read connections, and the application's SQL functions. Stops at the first failure.
void configure_connection(Connection& conn, bool read_only);

// Applies every migration at or above the file's user_version. Each migration and its version
// step commit together, so a failed or interrupted one is retried whole at the next opening.
void migrate(Connection& conn);

// ---- writer ----

// One unit of work for the writer thread: `run` is called at most once and keeps the outcome,
// `answer` hands it to the caller once it is committed. Neither throws.
class WriterJob {
 public:
  virtual ~WriterJob() = default;
  virtual void run(Connection& conn) noexcept = 0;
  // What the job threw, null while it has not failed.
  virtual std::exception_ptr failure() const noexcept = 0;
  // Replaces the outcome: the commit that held the job's writes failed.
  virtual void fail(std::exception_ptr failure) noexcept = 0;
  virtual void answer() noexcept = 0;
};
using WriterJobBox = std::unique_ptr<WriterJob>;

// How long a sender polls for its reply before it parks: a short job is answered within it, and
// the writer then need not wake the sender's worker thread, which costs more than the job.
inline constexpr std::chrono::microseconds kWriterReplyPoll{50};

// How long the writer's recent batches took. A sender polls for its reply only while they end
// within the poll: a commit that waits for the disk's sync takes milliseconds, and polling for
// it would only burn a worker before parking anyway.
// Thread contract: written by the writer thread, read by any.
class WriterPace {
 public:
  void took(std::chrono::nanoseconds batch) noexcept;
  bool answers_within(std::chrono::microseconds limit) const noexcept {
    return recent_ns_.load(std::memory_order_relaxed) < std::chrono::nanoseconds(limit).count();
  }

 private:
  std::atomic<std::int64_t> recent_ns_{0};
};

// At most this many queued jobs share one commit.
inline constexpr std::size_t kWriterBatchLimit = 256;

// Commits the writer made and the jobs they held, since the process started, and the
// checkpoint work it did between batches (last steps, and copies of the whole log when
// checkpoints fell behind or the disk was full), for tests, benchmarks and diagnostics. Each is
// counted as it begins.
struct WriterCounts {
  std::uint64_t commits = 0;
  std::uint64_t jobs = 0;
  std::uint64_t last_steps = 0;
  std::uint64_t whole_log_copies = 0;
};
WriterCounts writer_counts() noexcept;

class ReplyThread;
class Checkpointer;

// What the writer's commits appended to the log, as SQLite's WAL hook reports them on the
// writer thread. A commit with no page to write appends nothing and is not counted; one whose
// jobs all rolled back to their savepoints may still write the pages they touched.
struct LogWatch {
  std::uint64_t commits = 0;
  // The log's length in pages after the latest of those commits.
  int pages = 0;
  // Told of every such commit, when given.
  Checkpointer* checkpoints = nullptr;
};
// Installs the hook that keeps `watch`, which must outlive the connection's commits.
void watch_log(Connection& conn, LogWatch& watch);

// How a batch ended for the disk.
struct BatchEnd {
  // A commit met a full disk (SQLITE_FULL).
  bool disk_full = false;
};

// Runs the jobs in order and answers them. One job runs as it is; several run in one
// transaction, each in a savepoint of its own so that a failing one leaves nothing behind and the
// others stand, and are answered only once that transaction has committed: by `replies` when
// given (which may leave the boxes empty), else here. What the disk refused goes to `health`,
// which is cleared only by a commit that kept a job and appended to the log (`watch`, kept by
// watch_log).
BatchEnd run_batch(Connection& conn, std::span<WriterJobBox> jobs, WriteHealth& health,
                   LogWatch& watch, ReplyThread* replies = nullptr);

// The writer thread's body: runs jobs in arrival order until the queue is closed and drained,
// every job queued meanwhile in one batch, answered through `replies` when given. With
// `checkpoints` it also keeps the log bounded between batches: it ends the checkpoints that
// `checkpoints` has all but done when no job is waiting (Checkpointer::wants_last_step); once the
// log reaches Checkpointer::restart_pages it runs that step with jobs waiting, or copies the
// whole log itself when no step is due; and after a full disk it copies the log and truncates it,
// so that the next write has the log's space.
void writer_loop(Connection conn, util::Receiver<WriterJobBox> jobs, WriteHealth& health,
                 WriterPace& pace, Checkpointer* checkpoints, ReplyThread* replies);

// ---- checkpoints ----

// The most bytes the store's log keeps on disk (journal_size_limit), whatever the disk's size:
// the log is started again from its beginning long before (Checkpointer::restart_pages). Only
// one commit larger than half of it takes the log past it.
inline constexpr std::int64_t kLogLimitBytes = std::int64_t{32} << 20;
// A log frame is a 4 KiB page of the store and a 24-byte header; the log has a 32-byte header.
inline constexpr int kLogLimitPages = static_cast<int>((kLogLimitBytes - 32) / (4096 + 24));

// The write-ahead log is copied into the store file once it holds this many pages (8 MiB). A
// checkpoint copies each page once however often the log rewrote it, and its sync of the store
// file slows every commit it overlaps: at a thousand pages, a class saving answers as fast as it
// could set one off forty times a second.
inline constexpr int kCheckpointPages = kLogLimitPages / 4;

// The most log pages the writer copies into the store file itself, between two batches, to end a
// checkpoint: about a millisecond of copying. The step also syncs the store file, which on a
// slow disk is the longest wait of any write that comes meanwhile; it comes about once per log.
inline constexpr int kLastCheckpointStep = 256;

// Runs the store's checkpoints on a thread and connection of its own, so that the copy of a log
// into the store file and most of the store file's syncs overlap the writer's commits rather
// than hold them up. A log starts again from its beginning only once every page of it is copied
// and synced with no commit in between, so the last few pages are the writer's to copy
// (wants_last_step), and that step's sync is the one a commit can wait for.
// Thread contract: every member from any thread, none waits; the destructor stops and joins.
class Checkpointer {
 public:
  // Checkpoints start once the log holds `pages`; the writer starts the log again itself at
  // twice that.
  Checkpointer(Connection conn, int pages);
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  ~Checkpointer();

  // A commit left `wal_pages` in the log: asks for a checkpoint at the threshold or more, unless
  // the writer's last step is due and still small.
  void committed(int wal_pages) noexcept;
  // Checkpoints run so far, for tests and diagnostics.
  std::size_t done() const;

  // Whether the last checkpoint left at most kLastCheckpointStep pages of the log, as long as the
  // latest commit left it, uncopied, for the writer to copy between two batches. A log that only
  // grows costs every commit's sync a journal commit for the file's new length (about twice the
  // sync of pages rewritten in place), and the log starts again from its beginning only once a
  // checkpoint has copied all of it, which this thread cannot do while the writer keeps
  // committing. While it holds, this thread starts no checkpoint of its own: it would hold the
  // log's checkpoint lock the writer's step needs.
  bool wants_last_step() const noexcept;
  // The writer ran that last step on its own connection (or copied the whole log): wait for the
  // next checkpoint's news.
  void last_step_ran() noexcept;

  // The log's length at which the writer copies the whole log itself and starts it again, even
  // with jobs waiting: checkpoints have not kept up with the commits (a slow disk).
  int restart_pages() const noexcept { return restart_pages_.load(std::memory_order_relaxed); }
  // A commit met a full disk with `wal_pages` in the log: from now on checkpoints start at a
  // quarter and the writer's restart at half of that, so that the log stays within what the disk
  // held. Never raised again while the store is open.
  void disk_held(int wal_pages) noexcept;

 private:
  void loop();

  Connection conn_;
  std::atomic<int> pages_;
  std::atomic<int> restart_pages_;
  mutable std::mutex mutex_;
  std::condition_variable wanted_;
  bool requested_ = false;
  bool stopping_ = false;
  std::size_t done_ = 0;
  // The log's length after the latest commit.
  std::atomic<int> latest_{0};
  // Log pages the last checkpoint had copied, when it left the rest to the writer; -1 when there
  // is no news for the writer.
  std::atomic<int> copied_{-1};
  std::thread thread_;
};

// Starts the writer thread (named, detached) on the connection and the queue's receiving side,
// with a ReplyThread of its own; the writer's commits ask `checkpoints` for a checkpoint instead
// of running one.
void start_writer(Connection conn, util::Receiver<WriterJobBox> jobs,
                  std::shared_ptr<Checkpointer> checkpoints, std::shared_ptr<WriteHealth> health,
                  std::shared_ptr<WriterPace> pace);

// ---- read pool ----

// Idle read connections; taking removes the most recently given back.
class ReadPool {
 public:
  explicit ReadPool(std::vector<Connection> connections);
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  // Connections idle and takers waiting, for tests and diagnostics.
  std::size_t idle() const;
  std::size_t waiting() const;

 private:
  friend Connection take_reader(ReadPool& pool);
  friend void give_back_reader(ReadPool& pool, Connection conn);

  mutable std::mutex mutex_;
  std::condition_variable available_;
  std::vector<Connection> idle_;
  std::size_t waiting_ = 0;
};

// Blocks the calling thread while no connection is idle.
Connection take_reader(ReadPool& pool);
// Returns a connection and wakes one waiting taker.
void give_back_reader(ReadPool& pool, Connection conn);

// Holds a borrowed read connection and gives it back on every exit.
class BorrowedReader {
 public:
  explicit BorrowedReader(ReadPool& pool) : pool_(pool), conn_(take_reader(pool)) {}
  BorrowedReader(const BorrowedReader&) = delete;
  BorrowedReader& operator=(const BorrowedReader&) = delete;
  ~BorrowedReader() { give_back_reader(pool_, std::move(conn_)); }
  Connection& connection() noexcept { return conn_; }

 private:
  ReadPool& pool_;
  Connection conn_;
};

// ---- read connections of the calling thread ----

// Read connections for short reads run where they are asked for: taking never waits, and opens
// (set up for reading) a connection when every one is in use, so there are as many as threads
// that read at once. Their cached statements stay prepared between reads. Each thread takes from
// a shelf of its own (threads share shelves only past kShelves), so workers reading at once do not
// queue on one lock.
class LocalReaders {
 public:
  static constexpr std::size_t kShelves = 16;

  explicit LocalReaders(std::string path) : path_(std::move(path)) {}
  LocalReaders(const LocalReaders&) = delete;
  LocalReaders& operator=(const LocalReaders&) = delete;

  Connection take();
  // Back onto the calling thread's shelf.
  void give_back(Connection conn);
  // Connections opened so far, for tests and diagnostics.
  std::size_t opened() const;

 private:
  struct alignas(64) Shelf {
    std::mutex mutex;
    std::vector<Connection> idle;
  };
  Shelf& shelf();

  const std::string path_;
  std::array<Shelf, kShelves> shelves_;
  std::atomic<std::size_t> opened_{0};
};

// ---- the store handle ----

struct Db {
  std::string path;
  util::Sender<WriterJobBox> writer;
  std::shared_ptr<ReadPool> readers;
  // Where reads run; the runtime's pool for blocking work.
  util::BlockingExecutor blocking;
  std::shared_ptr<LocalReaders> local_readers;
  std::shared_ptr<Checkpointer> checkpoints;
  // Whether writes go through; the writer thread keeps it.
  std::shared_ptr<WriteHealth> health;
  // How fast the writer answers; kept by the writer thread.
  std::shared_ptr<WriterPace> pace = std::make_shared<WriterPace>();
};

// Opens the store at `path`: the write connection (set up and migrated), the writer thread, then
// the read connections. On failure everything made so far is released. Tests that must see
// checkpoints soon give a shorter log.
Db open_store(const std::string& path, util::BlockingExecutor blocking,
              int checkpoint_pages = kCheckpointPages);

// The writer's own failures count as the store's (is_store_failure).
SqliteError writer_gone();
SqliteError writer_dropped_reply();
Error read_join_error(std::string_view failure);

// What a piece of work yields, as an owned value (it travels to another thread).
template <class Work>
using WorkResult = std::decay_t<std::invoke_result_t<Work&, Connection&>>;

namespace detail {

template <class Work>
class Job final : public WriterJob {
  using R = WorkResult<Work>;

 public:
  Job(Work work, util::ReplySender<R> reply) : work_(std::move(work)), reply_(std::move(reply)) {}
  void run(Connection& conn) noexcept override {
    try {
      if constexpr (std::is_void_v<R>) {
        work_(conn);
        value_.emplace(true);
      } else {
        value_.emplace(work_(conn));
      }
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  std::exception_ptr failure() const noexcept override { return failure_; }
  void fail(std::exception_ptr failure) noexcept override {
    value_.reset();
    failure_ = std::move(failure);
  }
  void answer() noexcept override {
    if (failure_) {
      reply_.fail(failure_);
    } else if constexpr (std::is_void_v<R>) {
      reply_.send();
    } else {
      reply_.send(std::move(*value_));
    }
  }

 private:
  Work work_;
  util::ReplySender<R> reply_;
  std::optional<typename util::ReplySender<R>::Stored> value_;
  std::exception_ptr failure_;
};

}  // namespace detail

// Runs `work` with the write connection on the writer thread and returns its result; its
// exception comes back unchanged. `work` must own what it uses, must not wait on anything
// asynchronous and must be short: every other write waits behind it.
template <class Work>
asio::awaitable<WorkResult<Work>> write(const Db& db, Work work) {
  using R = WorkResult<Work>;
  auto reply = util::make_reply<R>();
  WriterJobBox job = std::make_unique<detail::Job<Work>>(std::move(work), std::move(reply.first));
  if (!co_await db.writer.send(std::move(job))) throw writer_gone();
  try {
    const auto poll =
        db.pace->answers_within(kWriterReplyPoll) ? kWriterReplyPoll : std::chrono::microseconds{};
    co_return co_await reply.second.receive(poll);
  } catch (const util::ReplyDropped&) {
    throw writer_dropped_reply();
  }
}

// Runs `work` with a borrowed read connection on the blocking pool and returns its result. A
// store error (any zelto::Error) comes back unchanged; any other failure becomes
// "read task join error: {error}". The connection goes back to the pool on every exit.
template <class Work>
asio::awaitable<WorkResult<Work>> read(const Db& db, Work work) {
  using R = WorkResult<Work>;
  auto task = [pool = db.readers, work = std::move(work)]() mutable -> R {
    BorrowedReader reader(*pool);
    return work(reader.connection());
  };
  try {
    co_return co_await util::blocking(db.blocking, std::move(task));
  } catch (const util::ReplyDropped& e) {
    throw read_join_error(e.what());
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw read_join_error(e.what());
  } catch (...) {
    throw read_join_error("unknown error");
  }
}

namespace detail {

// Runs `work` and turns a failure that is not a store error into the read pool's join error, so
// both kinds of read fail alike.
template <class Work>
WorkResult<Work> run_read(Work& work, Connection& conn) {
  try {
    return work(conn);
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw read_join_error(e.what());
  } catch (...) {
    throw read_join_error("unknown error");
  }
}

}  // namespace detail

// Runs `work` at once on the calling thread, with a read connection of its own, and returns its
// result; failures as `read` gives them. For reads by key that cost less than a hop to the
// blocking pool and back: WAL readers never wait for the writer, so the thread is not held up.
template <class Work>
asio::awaitable<WorkResult<Work>> read_here(const Db& db, Work work) {
  LocalReaders& readers = *db.local_readers;
  Connection conn = readers.take();
  struct GiveBack {
    LocalReaders& readers;
    Connection& conn;
    ~GiveBack() { readers.give_back(std::move(conn)); }
  } give_back{readers, conn};
  co_return detail::run_read(work, conn);
}

// ---- transactions inside writer jobs ----

// A savepoint: outside a transaction it begins one (deferred) and commit() commits it; inside the
// writer's batch it nests. Rolled back when left without committing.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& conn_;
  bool done_ = false;
};

// Runs `body` in one transaction: committed when it returns, rolled back when anything fails.
template <class F>
decltype(auto) in_transaction(Connection& conn, F&& body) {
  Transaction tx(conn);
  if constexpr (std::is_void_v<std::invoke_result_t<F&&>>) {
    std::forward<F>(body)();
    tx.commit();
  } else {
    auto result = std::forward<F>(body)();
    tx.commit();
    return result;
  }
}

}  // namespace zelto::db

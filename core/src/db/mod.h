#pragma once
// The store engine: connection set-up, schema migrations, the writer thread with its bounded job
// queue, and the pool of read connections.
// Thread contract: `Db` is shared freely between tasks; writes run one at a time on the writer
// thread in the order the queue accepted them; reads run on the blocking pool, at most four at
// once. Lifetime: the writer thread ends when every copy of the `Db` is gone.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/sqlite.h"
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

// Busy time-out, WAL, synchronous NORMAL, foreign keys, in-memory temp store, no extension
// loading, query_only for read connections, and the application's SQL functions. Stops at the
// first failure.
void configure_connection(Connection& conn, bool read_only);

// Applies every migration at or above the file's user_version. Each migration and its version
// step commit together, so a failed or interrupted one is retried whole at the next opening.
void migrate(Connection& conn);

// ---- writer ----

// One unit of work for the writer thread; `run` is called at most once and never throws.
class WriterJob {
 public:
  virtual ~WriterJob() = default;
  virtual void run(Connection& conn) noexcept = 0;
};
using WriterJobBox = std::unique_ptr<WriterJob>;

// The writer thread's body: runs jobs in arrival order until the queue is closed and drained.
void writer_loop(Connection conn, util::Receiver<WriterJobBox> jobs);

// Starts the writer thread (named, detached) on the connection and the queue's receiving side.
void start_writer(Connection conn, util::Receiver<WriterJobBox> jobs);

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

// ---- the store handle ----

struct Db {
  std::string path;
  util::Sender<WriterJobBox> writer;
  std::shared_ptr<ReadPool> readers;
  // Where reads run; the runtime's pool for blocking work.
  util::BlockingExecutor blocking;
};

// Opens the store at `path`: the write connection (set up and migrated), the writer thread, then
// the read connections. On failure everything made so far is released.
Db open_store(const std::string& path, util::BlockingExecutor blocking);

Error writer_gone();
Error writer_dropped_reply();
Error read_join_error(std::string_view failure);

// What a piece of work yields, as an owned value (it travels to another thread).
template <class Work>
using WorkResult = std::decay_t<std::invoke_result_t<Work&, Connection&>>;

namespace detail {

template <class Work>
class Job final : public WriterJob {
 public:
  Job(Work work, util::ReplySender<WorkResult<Work>> reply)
      : work_(std::move(work)), reply_(std::move(reply)) {}
  void run(Connection& conn) noexcept override {
    reply_.fulfil([&]() -> WorkResult<Work> { return work_(conn); });
  }

 private:
  Work work_;
  util::ReplySender<WorkResult<Work>> reply_;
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
    co_return co_await reply.second.receive();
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

// ---- transactions inside writer jobs ----

// "BEGIN DEFERRED" now; "COMMIT" on commit(); rolled back when left without committing.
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

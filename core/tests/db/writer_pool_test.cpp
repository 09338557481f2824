// The writer thread's queue and the read pool, driven through db::write and db::read.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "db/mod.h"
#include "db/reply_thread.h"
#include "db/repo.h"
#include "db/sqlite_mutex.h"
#include "db/store_fixture.h"
#include "util/clock.h"
#include "util/log.h"

namespace zelto::db {
namespace {

namespace asio = boost::asio;
using testing::StoreTest;
using testing::wait_for;

// A gate that blocks whoever waits on it until opened.
struct Gate {
  // Single use: once counted down it stays open, so a later wait() returns at once and a gate
  // cannot be shut again.
  std::latch open{1};
  // Counts arrivals and never goes down, so a test can wait for an exact number of jobs to be
  // inside the gate.
  std::atomic<int> waiting{0};
  void wait() {
    // Counted before blocking. Counted after, the number would not move until the gate opened, and
    // a test that opens it only after seeing the arrival would wait in vain.
    ++waiting;
    open.wait();
  }
};

class Writer : public StoreTest {};

TEST_F(Writer, FullQueueMakesTheNextWriteWaitNotFail) {
  Gate gate;
  std::atomic<int> done{0};
  std::atomic<int> failed{0};
  // The coroutine lambdas are named because spawn returns at once: a coroutine reaches its
  // captures through the closure, so the closure has to outlive it.
  auto blocked = [&]() -> asio::awaitable<void> {
    // The job runs on the writer's thread, so waiting at the gate stops the whole queue from
    // moving.
    co_await write(db, [&gate](Connection&) { gate.wait(); });
    ++done;
  };
  auto queued = [&]() -> asio::awaitable<void> {
    try {
      co_await write(db, [](Connection&) {});
      ++done;
    } catch (...) {
      ++failed;
    }
  };
  runtime.spawn(blocked());
  // Without this wait the blocked job could still sit in the queue and take one of the slots
  // counted below.
  ASSERT_TRUE(wait_for([&] { return gate.waiting == 1; }));  // the writer is busy
  for (std::size_t i = 0; i < kWriterQueueCapacity; ++i) runtime.spawn(queued());
  ASSERT_TRUE(wait_for([&] { return db.writer.queued() == kWriterQueueCapacity; }));
  // One write more than the queue holds. It has to suspend its task until a slot frees, and
  // neither throw nor be lost.
  runtime.spawn(queued());
  ASSERT_TRUE(wait_for([&] { return db.writer.waiting() == 1; }));
  EXPECT_EQ(done, 0);
  gate.open.count_down();
  // The held write, a full queue and the one that waited for a slot: 1 + kWriterQueueCapacity + 1.
  EXPECT_TRUE(wait_for([&] { return done == int(kWriterQueueCapacity) + 2; }));
  EXPECT_EQ(failed, 0);
}

// Three writes in one coroutine. Each failure is rethrown at its own co_await with its type kept,
// so the two catch clauses can differ, and the third write proves that the thread outlived both.
TEST_F(Writer, ThrowingJobAnswersItsCallerAndTheNextJobRuns) {
  auto outcome = run([&]() -> asio::awaitable<std::string> {
    std::string seen;
    try {
      co_await write(db, [](Connection&) -> int { throw std::runtime_error("job broke"); });
    } catch (const std::runtime_error& e) {
      seen = e.what();
    }
    try {
      co_await write(db, [](Connection& c) { c.exec("NOT SQL"); });
    } catch (const SqliteError& e) {
      seen += std::string("; ") + e.what();
    }
    const int next = co_await write(db, [](Connection&) { return 42; });
    co_return seen + "; " + std::to_string(next);
  }());
  EXPECT_EQ(outcome, "job broke; near \"NOT\": syntax error; 42");
}

// Two tasks share the writer. How their rows interleave is left open; what must hold is that each
// task's rows come out in the order it wrote them, and that no job starts while another is inside.
TEST_F(Writer, EachTaskKeepsItsOwnOrderAndJobsNeverOverlap) {
  constexpr int kRows = 200;
  std::atomic<bool> in_job{false};
  std::atomic<int> overlaps{0};
  std::atomic<int> finished{0};
  auto writer_task = [&](std::string name) -> asio::awaitable<void> {
    for (int i = 0; i < kRows; ++i) {
      // The text is built into the job itself, while the flags are captured by reference; they
      // stay valid because the test waits for both tasks to finish before it goes on.
      auto job = [&, text = name + std::to_string(i)](Connection& c) {
        // exchange returns the old value: true means that another job has set the flag and not yet
        // cleared it.
        if (in_job.exchange(true)) ++overlaps;
        auto s = c.cached("INSERT INTO Activity (at, text) VALUES ('t', ?1)");
        s->bind(1, text).run();
        in_job = false;
      };
      // Waiting for the reply before the next round is what gives a task its order.
      co_await write(db, std::move(job));
    }
    ++finished;
  };
  runtime.spawn(writer_task("a"));
  runtime.spawn(writer_task("b"));
  ASSERT_TRUE(wait_for([&] { return finished == 2; }));
  EXPECT_EQ(overlaps, 0);
  auto texts = run(read(db, [](Connection& c) {
    auto s = c.prepare("SELECT text FROM Activity ORDER BY id");
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
  }));
  ASSERT_EQ(texts.size(), 2u * kRows);
  int next_a = 0, next_b = 0;
  for (const auto& t : texts) {
    // Each letter has its own counter. The texts a0, b0, a1 pass, with next_a going 0, 1, 2 and
    // next_b 0, 1; an a2 ahead of a1 would fail at once.
    int& next = t[0] == 'a' ? next_a : next_b;
    EXPECT_EQ(t.substr(1), std::to_string(next)) << t;
    ++next;
  }
}

TEST_F(Writer, ClosedQueueMeansWriterIsGone) {
  // A channel of the test's own, so that its receiving end can be destroyed without touching the
  // fixture's writer. The Db built on it borrows the fixture's path, readers and blocking pool.
  auto [sender, receiver] = util::make_channel<WriterJobBox>(kWriterQueueCapacity);
  Db closed{db.path, sender, db.readers, db.blocking};
  { auto gone = std::move(receiver); }
  std::atomic<bool> ran{false};
  try {
    // The receiver is gone before this call, so the send itself fails and the job is never queued.
    run(write(closed, [&ran](Connection&) { ran = true; }));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "writer task is gone");
  }
  EXPECT_FALSE(ran);
}

// The counterpart of a closed queue: here the send succeeds, but nobody drains the channel, so the
// caller is already waiting for its reply when the job is destroyed.
TEST_F(Writer, JobDroppedUnrunMeansWriterDroppedReply) {
  auto channel = util::make_channel<WriterJobBox>(kWriterQueueCapacity);
  Db stalled{db.path, channel.first, db.readers, db.blocking};
  // 0 while nothing has come back, 1 if the write succeeded, 2 for the expected message, 3 for an
  // Error with another one.
  std::atomic<int> outcome{0};
  auto task = [&]() -> asio::awaitable<void> {
    try {
      co_await write(stalled, [](Connection&) {});
      outcome = 1;
    } catch (const Error& e) {
      outcome = std::string(e.what()) == "writer dropped reply" ? 2 : 3;
    }
  };
  runtime.spawn(task());
  // The job must be in the queue before the receiver goes. Dropped earlier, the send would fail
  // instead, with the message for a missing writer, and the outcome would be 3.
  ASSERT_TRUE(wait_for([&] { return stalled.writer.queued() == 1; }));
  { auto gone = std::move(channel.second); }  // the queued job is dropped with the queue
  EXPECT_TRUE(wait_for([&] { return outcome != 0; }));
  EXPECT_EQ(outcome, 2);
}

TEST_F(Writer, RunsOnItsNamedThreads) {
  std::set<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // Linux lists each thread of the process as a folder here, with its name in comm. The kernel
    // keeps at most 15 characters of a name, so a longer constant would not match.
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  EXPECT_TRUE(names.contains(kWriterThreadName));
  EXPECT_TRUE(names.contains(kReplyThreadName));
}

// The loop has no stop call in this test: losing the last sender is the signal to return. If it
// were missed, join() would hang.
TEST(WriterLoop, EndsWhenEverySenderIsGone) {
  testing::TempDir dir;
  auto conn = Connection::open(dir.file("zelto.db"));
  auto channel = util::make_channel<WriterJobBox>(4);
  WriteHealth health;
  WriterPace pace;
  // std::thread copies its arguments, so the two shared objects go in by std::ref. They are
  // declared before the thread and it is joined before they go out of scope.
  std::thread writer(writer_loop, std::move(conn), std::move(channel.second), std::ref(health),
                     std::ref(pace), nullptr, nullptr);
  { auto last = std::move(channel.first); }
  writer.join();
}

// Jobs that only note, when answered, their name and the answering thread; the first of a batch
// may first wait at a gate.
class AnsweredJobs {
 public:
  // Names are the prefix and the index, so a batch "last" of 2 gives last0 and last1. With a gate,
  // its first job holds up the answers of the jobs behind it when one thread answers them in turn.
  std::vector<WriterJobBox> batch(const std::string& prefix, std::size_t count,
                                  Gate* gate = nullptr) {
    std::vector<WriterJobBox> jobs;
    for (std::size_t i = 0; i < count; ++i)
      jobs.push_back(
          std::make_unique<Job>(*this, prefix + std::to_string(i), i == 0 ? gate : nullptr));
    return jobs;
  }
  // Returns a copy made under the lock, so the caller can walk it while answers are still being
  // added.
  std::vector<std::pair<std::string, std::thread::id>> answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  // Only answer() does anything; running and failing are left empty because these jobs never meet
  // a database.
  class Job final : public WriterJob {
   public:
    Job(AnsweredJobs& owner, std::string name, Gate* gate)
        : owner_(owner), name_(std::move(name)), gate_(gate) {}
    void run(Connection&) noexcept override {}
    std::exception_ptr failure() const noexcept override { return nullptr; }
    void fail(std::exception_ptr) noexcept override {}
    void answer() noexcept override {
      // Waited for before the lock is taken, so a job held at the gate does not keep answered()
      // out.
      if (gate_) gate_->wait();
      std::lock_guard lock(owner_.mutex_);
      owner_.answered_.emplace_back(name_, std::this_thread::get_id());
    }

   private:
    // A plain reference: the AnsweredJobs must outlive its jobs, which is why the test declares it
    // ahead of the ReplyThread.
    AnsweredJobs& owner_;
    std::string name_;
    Gate* gate_;
  };

  std::mutex mutex_;
  std::vector<std::pair<std::string, std::thread::id>> answered_;
};

TEST(ReplyThread, AnswersInCommitOrderAndAllThatWasHandedOverBeforeItEnds) {
  AnsweredJobs jobs;
  Gate gate;
  const auto here = std::this_thread::get_id();
  {
    // Lives in a scope of its own so that its destructor runs before the answers are read. The
    // gate opens just before that, so the destructor has to deliver what is still pending.
    ReplyThread replies;
    auto lone = jobs.batch("lone", 1);
    replies.answer(lone);
    // A batch of kRepliesHandedOver jobs is big enough to go to the reply thread, and its first
    // job stops that thread at the gate.
    auto big = jobs.batch("big", kRepliesHandedOver, &gate);
    replies.answer(big);
    // Once a job is at the gate, the big batch is known to be under way but unanswered, which is
    // the state the next two batches need.
    ASSERT_TRUE(wait_for([&] { return gate.waiting == 1; }));
    // Few enough to answer at once, but the big batch before them is not answered yet.
    auto after = jobs.batch("after", 1);
    replies.answer(after);
    auto last = jobs.batch("last", 2);
    replies.answer(last);
    gate.open.count_down();
  }
  const auto answered = jobs.answered();
  std::vector<std::string> order;
  for (const auto& [name, thread] : answered) order.push_back(name);
  // With kRepliesHandedOver at 3, for example, the order would be lone0, big0, big1, big2, after0,
  // last0, last1.
  std::vector<std::string> expected{"lone0"};
  for (std::size_t i = 0; i < kRepliesHandedOver; ++i)
    expected.push_back("big" + std::to_string(i));
  expected.insert(expected.end(), {"after0", "last0", "last1"});
  EXPECT_EQ(order, expected);
  ASSERT_EQ(answered.size(), expected.size());
  // Nothing was waiting for the lone job: the writer answered it without a hop.
  EXPECT_EQ(answered.front().second, here);
  // Starts at 1 to skip the lone job. after0 is included: a single job too, but answered on this
  // thread it would have overtaken the big batch.
  for (std::size_t i = 1; i < answered.size(); ++i) EXPECT_NE(answered[i].second, here);
}

// Senders poll for their reply only while the writer's batches end within the poll.
TEST(WriterPace, FollowsTheBatchesNotOneOddOne) {
  using std::chrono::microseconds;
  // With no batch measured yet the answer is yes, so the first senders poll.
  WriterPace pace;
  EXPECT_TRUE(pace.answers_within(kWriterReplyPoll));
  // Twenty equal batches, so that the verdict rests on a run of slow ones and not on a single
  // measurement.
  for (int i = 0; i < 20; ++i) pace.took(microseconds(3700));  // each waits for the disk's sync
  EXPECT_FALSE(pace.answers_within(kWriterReplyPoll));
  for (int i = 0; i < 20; ++i) pace.took(microseconds(10));
  EXPECT_TRUE(pace.answers_within(kWriterReplyPoll));
  // One batch twelve times as long as the twenty before it must not turn the verdict.
  pace.took(microseconds(120));
  EXPECT_TRUE(pace.answers_within(kWriterReplyPoll));
}

class ReadPoolTest : public StoreTest {};

TEST_F(ReadPoolTest, FifthReadWaitsForAGiveBack) {
  Gate gate;
  std::atomic<int> finished{0};
  auto held_read = [&]() -> asio::awaitable<void> {
    co_await read(db, [&gate](Connection&) { gate.wait(); });
    ++finished;
  };
  // Each held read blocks the thread it runs on, so this step needs at least kReadConnections
  // threads for reads or the wait below times out.
  for (int i = 0; i < kReadConnections; ++i) runtime.spawn(held_read());
  ASSERT_TRUE(wait_for([&] { return gate.waiting == kReadConnections; }));
  EXPECT_EQ(db.readers->idle(), 0u);

  std::atomic<bool> fifth_ran{false};
  auto fifth = [&]() -> asio::awaitable<void> {
    co_await read(db, [&fifth_ran](Connection&) { fifth_ran = true; });
    ++finished;
  };
  runtime.spawn(fifth());
  // Seeing the read counted as waiting proves that it has asked for a connection; checking
  // fifth_ran without this could pass just because the task had not started.
  ASSERT_TRUE(wait_for([&] { return db.readers->waiting() == 1; }));
  EXPECT_FALSE(fifth_ran);
  gate.open.count_down();
  EXPECT_TRUE(wait_for([&] { return finished == kReadConnections + 1; }));
  EXPECT_TRUE(fifth_ran);
  // Read without polling, so a connection has to be back in the pool before the task that awaited
  // its read resumes.
  EXPECT_EQ(db.readers->idle(), std::size_t(kReadConnections));
}

// A SqliteError reaches the caller as it is, while another exception comes back as an Error with a
// prefix before its text. db::write differs here: it passes a runtime_error on unchanged.
TEST_F(ReadPoolTest, FailingReadsGiveTheirConnectionBack) {
  auto outcome = run([&]() -> asio::awaitable<std::string> {
    std::string seen;
    try {
      co_await read(db, [](Connection& c) { c.prepare("SELECT nope FROM Setting"); });
    } catch (const SqliteError& e) {
      seen = e.what();
    }
    try {
      co_await read(db, [](Connection&) -> int { throw std::runtime_error("read broke"); });
    } catch (const Error& e) {
      seen += std::string("; ") + e.what();
    }
    co_return seen;
  }());
  EXPECT_EQ(outcome, "no such column: nope; read task join error: read broke");
  // A connection lost on either failure would leave the pool one short.
  EXPECT_EQ(db.readers->idle(), std::size_t(kReadConnections));
}

TEST(ReadPool, TakesTheMostRecentlyGivenBack) {
  testing::TempDir dir;
  std::vector<Connection> conns;
  for (int i = 0; i < 2; ++i) conns.push_back(Connection::open(dir.file("zelto.db")));
  ReadPool pool(std::move(conns));
  auto first = take_reader(pool);
  auto second = take_reader(pool);
  // Noted before the connection is moved away, since the handle is what identifies it later.
  sqlite3* first_handle = first.handle();
  // second goes back before first, so the last one returned is first, and that is the one the next
  // take must hand out.
  give_back_reader(pool, std::move(second));
  give_back_reader(pool, std::move(first));
  EXPECT_EQ(take_reader(pool).handle(), first_handle);
}

// Jobs run straight through run_batch on a connection of the test's own, with their replies.
class BatchTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  util::Runtime runtime{1, 1};
  // Before the connection, whose hook keeps it.
  LogWatch watch;
  // Its initialiser uses the folder and the watch, so it has to stay below both: members are
  // initialised in the order they are declared.
  Connection conn = open_configured();
  std::vector<WriterJobBox> jobs;
  // Entry i answers jobs[i]; whoever adds a job by hand must add its reply here too.
  std::vector<util::ReplyReceiver<std::string>> replies;
  WriteHealth health;

  Connection open_configured() {
    auto c = Connection::open(dir.file("zelto.db"));
    configure_connection(c, false);
    watch_log(c, watch);
    // The reference is deferred, so a row with a missing parent is accepted by its INSERT and
    // refused at COMMIT. That lets a test make the commit itself fail after each job has
    // succeeded.
    c.exec(
        "CREATE TABLE parent (id TEXT PRIMARY KEY);"
        "CREATE TABLE t (x TEXT, p TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    return c;
  }

  // A job that inserts each of `rows` into t ("x" or "x>parent") and answers "ok".
  void add(std::vector<std::string> rows) {
    auto reply = util::make_reply<std::string>();
    auto work = [rows = std::move(rows)](Connection& c) {
      for (const auto& row : rows) {
        const auto arrow = row.find('>');
        auto s = c.cached("INSERT INTO t (x, p) VALUES (?1, ?2)");
        // "b1>nobody" stores x = b1 and p = nobody. Without an arrow find gives npos, so substr
        // takes the whole row and p becomes null, which a foreign key accepts.
        s->bind(1, row.substr(0, arrow));
        if (arrow == std::string::npos)
          s->bind(2, nullptr);
        else
          s->bind(2, row.substr(arrow + 1));
        s->run();
        // Thrown after the INSERT has run, so a failing job has always written something that a
        // batch must take back.
        if (row == "fail") throw std::runtime_error("job broke");
      }
      return std::string("ok");
    };
    jobs.push_back(
        std::make_unique<detail::Job<decltype(work)>>(std::move(work), std::move(reply.first)));
    replies.push_back(std::move(reply.second));
  }

  std::vector<std::string> outcomes() {
    std::vector<std::string> out;
    for (auto& r : replies) {
      // The closure is a temporary, which is fine here because run_sync blocks until the coroutine
      // has ended, still within the same expression.
      out.push_back(runtime.run_sync([&]() -> asio::awaitable<std::string> {
        try {
          co_return co_await r.receive();
        } catch (const std::exception& e) {
          co_return std::string("failed: ") + e.what();
        }
      }()));
    }
    return out;
  }

  // Reads through the connection that wrote, so it would show uncommitted rows as well; the tests
  // check in_transaction() beside it to know that the rows were kept. The rowid gives the order of
  // insertion.
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    auto s = conn.prepare("SELECT x FROM t ORDER BY rowid");
    while (s.step()) out.push_back(s.text(0));
    return out;
  }
};

// The middle job inserts b1 and fail before it throws; both rows go, while the rows of the jobs
// before and after it stay.
TEST_F(BatchTest, AFailingJobLeavesNothingAndTheOthersCommitTogether) {
  add({"a1", "a2"});
  add({"b1", "fail"});
  add({"c1"});
  run_batch(conn, jobs, health, watch);
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"ok", "failed: job broke", "ok"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"a1", "a2", "c1"}));
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(BatchTest, AFailedCommitFailsEveryJobOfTheBatchAndKeepsNone) {
  // The deferred reference is checked only when the batch commits.
  add({"a1"});
  // Both jobs run without an error; the missing parent surfaces at the commit. A job may therefore
  // be told of success only after the commit, or the first one here would hear "ok" for a row that
  // is gone.
  add({"b1>nobody"});
  run_batch(conn, jobs, health, watch);
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"failed: FOREIGN KEY constraint failed",
                                                  "failed: FOREIGN KEY constraint failed"}));
  EXPECT_TRUE(stored().empty());
  EXPECT_FALSE(conn.in_transaction());
}

TEST_F(BatchTest, OneJobRunsOnItsOwnAsBefore) {
  // The same rows that vanish in a batch stay here: with no transaction around a lone job, both
  // inserts are committed by the time it throws. A job that needs all or nothing has to open its
  // own transaction.
  add({"a1", "fail"});
  run_batch(conn, jobs, health, watch);
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"failed: job broke"}));
  // Outside a batch each statement commits by itself, as it always has.
  EXPECT_EQ(stored(), (std::vector<std::string>{"a1", "fail"}));
}

// SQLite refuses a BEGIN inside an open transaction, so in_transaction has to cope with finding
// the batch's own already open.
TEST_F(BatchTest, TransactionsInsideBatchedJobsNest) {
  auto reply = util::make_reply<std::string>();
  auto work = [](Connection& c) {
    in_transaction(c, [&] { c.exec("INSERT INTO t (x) VALUES ('tx')"); });
    return std::string("ok");
  };
  // A second job is needed to make this a batch: a lone one would run with no transaction around
  // it and nest nothing.
  add({"a1"});
  jobs.push_back(
      std::make_unique<detail::Job<decltype(work)>>(std::move(work), std::move(reply.first)));
  replies.push_back(std::move(reply.second));
  run_batch(conn, jobs, health, watch);
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"a1", "tx"}));
}

// A disk that was full is taken to take writes again only when a commit appended to the log and
// kept a job: rows a job wrote and then gave back to its savepoint say nothing of the disk.
TEST_F(BatchTest, OnlyACommitThatKeptSomethingClearsAFullDisk) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> jobs;
    WriteRefusal after;
  };
  // In the first case both savepoints are rolled back, so the refusal stays. In the second b1
  // survives and clears it. The lone failing job does commit its rows one by one, yet it still
  // counts as failed and clears nothing.
  const Case cases[] = {
      {"every job rolled back", {{"a1", "fail"}, {"b1", "fail"}}, WriteRefusal::disk_full},
      {"one job kept", {{"a1", "fail"}, {"b1"}}, WriteRefusal::none},
      {"a lone job that failed", {{"a1", "fail"}}, WriteRefusal::disk_full},
      {"a lone job", {{"a1"}}, WriteRefusal::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts each case back to a full disk, since an earlier one may have cleared it.
    health.failed(SQLITE_FULL);
    // Jobs and replies are emptied together; a leftover on either side would break their pairing.
    jobs.clear();
    replies.clear();
    for (const auto& rows : c.jobs) add(rows);
    // Takes the log lines of the expected failures while this case runs.
    const log::CaptureSink quiet;
    run_batch(conn, jobs, health, watch);
    outcomes();
    EXPECT_EQ(health.refusal(), c.after);
  }
}

// Jobs that write more than once, through the real writer: alone, and queued behind a held job so
// that they commit in one batch with another. Either way they must end the same.
class AloneOrBatched : public ::testing::Test {
 protected:
  // setup is SQL run in a write of its own before the job. observe is a query whose first column
  // is appended to the job's result, so outcome reads like "ok; 201 new".
  struct Case {
    const char* name;
    const char* setup;
    std::function<asio::awaitable<void>(const Db&)> job;
    const char* observe;
    const char* outcome;
  };

  testing::TempDir dir;
  util::Runtime runtime;
  util::ManualClock clock;
  int stores = 0;

  std::string outcome(const Case& c, bool batched) {
    // Each call opens a new file through the counter, so the rows and triggers of one run never
    // meet another's.
    Db db = open_store(dir.file("store" + std::to_string(stores++) + ".db"), runtime.blocking());
    runtime.run_sync(write(db, [&c](Connection& conn) { conn.exec(c.setup); }));
    // A plain string, though another thread fills it: it is written before the atomic count goes
    // up and read after the count is seen, which orders the two.
    std::string result;
    std::atomic<int> finished{0};
    auto job = [&]() -> asio::awaitable<void> {
      try {
        co_await c.job(db);
        result = "ok";
      } catch (const std::exception& e) {
        result = std::string("failed: ") + e.what();
      }
      ++finished;
    };
    if (batched) {
      Gate gate;
      auto held = [&]() -> asio::awaitable<void> {
        co_await write(db, [&gate](Connection&) { gate.wait(); });
        ++finished;
      };
      auto other = [&]() -> asio::awaitable<void> {
        // Touches only Setting, which no observe query reads, so the companion cannot change the
        // outcome being compared.
        co_await write(
            db, [](Connection& conn) { conn.exec("INSERT INTO Setting VALUES ('o', 'k')"); });
        ++finished;
      };
      runtime.spawn(held());
      EXPECT_TRUE(wait_for([&] { return gate.waiting == 1; }));
      runtime.spawn(job());
      runtime.spawn(other());
      // Both must be queued before the gate opens; otherwise the writer could take the first by
      // itself and the run would be no batch. Which of the two comes first does not matter.
      EXPECT_TRUE(wait_for([&] { return db.writer.queued() == 2; }));
      gate.open.count_down();
      // The held write, the job and its companion.
      EXPECT_TRUE(wait_for([&] { return finished == 3; }));
    } else {
      runtime.spawn(job());
      EXPECT_TRUE(wait_for([&] { return finished == 1; }));
    }
    return result + "; " + runtime.run_sync(read(db, [&c](Connection& conn) {
      auto s = conn.prepare(c.observe);
      s.step();
      return s.text(0);
    }));
  }
};

TEST_F(AloneOrBatched, JobsEndTheSameAloneAndInABatch) {
  // RAISE(ABORT) undoes the statement that fired the trigger and leaves earlier ones in the
  // transaction. So the activity job can swallow the refused trim and keep its line, 200 old rows
  // + 1 = 201. The pack reset must instead undo all it did, leaving version 3, a count of 1 and
  // the one question.
  const Case cases[] = {
      {"activity line whose trim is refused",
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
       "INSERT INTO Activity (at, text) SELECT 't', 'old ' || i FROM n;"
       "CREATE TRIGGER no_trim BEFORE DELETE ON Activity BEGIN SELECT RAISE(ABORT, 'no trim'); END",
       [this](const Db& db) { return repo::add_activity(db, "new", clock); },
       "SELECT count(*) || ' ' || (SELECT text FROM Activity ORDER BY id DESC LIMIT 1) "
       "FROM Activity",
       "ok; 201 new"},
      {"pack reset whose questions cannot go",
       "INSERT INTO Pack (id, exam, subject, version, questionCount) "
       "VALUES ('jamb:Physics', 'jamb', 'Physics', '3', 1);"
       "INSERT INTO Question (id, packId, subject, examType, examYear, kind, body) "
       "VALUES ('q1', 'jamb:Physics', 'Physics', 'jamb', '2019', 'obj', x'01');"
       "CREATE TRIGGER keep_questions BEFORE DELETE ON Question "
       "BEGIN SELECT RAISE(ABORT, 'questions kept'); END",
       [](const Db& db) { return repo::reset_pack(db, "jamb:Physics"); },
       "SELECT version || ' ' || questionCount || ' ' || (SELECT count(*) FROM Question) FROM Pack",
       "failed: questions kept; 3 1 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const log::CaptureSink quiet;
    // Alone first, then batched, both against the same text: a job that leaned on statements
    // committing by themselves would differ between the two.
    EXPECT_EQ(outcome(c, false), c.outcome);
    EXPECT_EQ(outcome(c, true), c.outcome);
  }
}

TEST_F(AloneOrBatched, ARefusedTrimIsLogged) {
  Db db = open_store(dir.file("zelto.db"), runtime.blocking());
  runtime.run_sync(write(db, [](Connection& conn) {
    conn.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO Activity (at, text) SELECT 't', 'old' FROM n;"
        "CREATE TRIGGER no_trim BEFORE DELETE ON Activity BEGIN SELECT RAISE(ABORT, 'no trim'); "
        "END");
  }));
  // Created after the setup write, so the comparison below sees the lines of add_activity alone
  // and demands exactly one.
  const log::CaptureSink capture;
  runtime.run_sync(repo::add_activity(db, "new", clock));
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"WARN zelto_core::db: activity trim failed: no trim"});
}

TEST_F(Writer, CheckpointsRunOnTheirOwnThreadOnceTheLogIsLong) {
  // A log of a thousand pages, so that a few commits pass it.
  Db short_log = open_store(dir.file("short-log.db"), runtime.blocking(), 1000);
  // Short commits leave the log alone: nothing is asked of the checkpointer.
  run(write(short_log, [](Connection& c) { c.exec("INSERT INTO Setting VALUES ('a', 'b')"); }));
  EXPECT_EQ(short_log.checkpoints->done(), 0u);
  // More pages than the threshold, in a few commits of the writer.
  for (int i = 0; i < 5; ++i) {
    run(write(short_log, [](Connection& c) {
      // hex doubles the million random bytes to 2,000,000 characters, about 490 pages at SQLite's
      // default of 4096 bytes. Five such commits write some 2,400 pages, well past 1000.
      c.exec("INSERT INTO Activity (at, text) VALUES ('t', hex(randomblob(1000000)))");
    }));
  }
  // Polled because the checkpoint runs beside the writer and may end after the write has been
  // answered.
  ASSERT_TRUE(wait_for([&] { return short_log.checkpoints->done() > 0; }));
  // The writer never checkpoints on its own commits.
  const auto writer_threshold = run(write(short_log, [](Connection& c) {
    // Asked inside a write because the setting belongs to a connection: any other one would report
    // its own value.
    auto s = c.prepare("PRAGMA wal_autocheckpoint");
    s.step();
    return s.int64(0);
  }));
  EXPECT_EQ(writer_threshold, 0);
}

// A checkpoint that cannot copy the end of the log (a reader is still on an older snapshot, or
// the writer went on committing) leaves the rest to the writer only when it is a few pages, which
// the writer copies between two batches so that the log can start again from its beginning. The
// pages left count against the log as the latest commit left it.
TEST(Checkpointer, LeavesTheLastFewPagesToTheWriter) {
  testing::TempDir dir;
  const auto path = dir.file("zelto.db");
  auto writer = Connection::open(path);
  configure_connection(writer, false);
  // Turns off SQLite's own checkpoints on commit. The call also replaces any WAL hook of the
  // connection, so it comes before watch_log.
  sqlite3_wal_autocheckpoint(writer.handle(), 0);
  // The log's length after each commit, told to the checkpointer by hand: a checkpoint starts
  // only when the test asks.
  LogWatch watch;
  watch_log(writer, watch);
  writer.exec("CREATE TABLE t (x BLOB)");
  auto own = Connection::open(path);
  configure_connection(own, false);
  Checkpointer checkpoints(std::move(own), 1);
  auto reader = Connection::open(path);
  configure_connection(reader, true);
  EXPECT_FALSE(checkpoints.wants_last_step());  // no checkpoint yet
  auto commit = [&](int pages) {
    // 4000 bytes per page wanted, a little under a default page of 4096, so the log grows by about
    // the number asked for, plus a few pages of bookkeeping.
    writer.exec(fmt::format("INSERT INTO t VALUES (zeroblob({}))", pages * 4000));
  };

  struct Case {
    int pages_after_snapshot;
    bool left_to_the_writer;
  };
  for (const Case c : {Case{8, true}, Case{kLastCheckpointStep + 100, false}}) {
    // Committed before the reader's snapshot, so the checkpoint has pages it is free to copy.
    commit(10);
    reader.exec("BEGIN");
    // BEGIN alone takes no snapshot in SQLite; the first read does. Without this step the reader
    // would hold nothing back and the checkpoint could copy the whole log.
    reader.prepare("SELECT count(*) FROM t").step();
    commit(c.pages_after_snapshot);
    // Taken before the checkpoint is asked for, so that a quick one cannot be missed.
    const auto before = checkpoints.done();
    checkpoints.committed(watch.pages);
    ASSERT_TRUE(wait_for([&] { return checkpoints.done() > before; }));
    // The reader holds back what was committed after its snapshot: about 8 pages in the first
    // case, which the writer may finish, and over kLastCheckpointStep in the second, which it may
    // not.
    EXPECT_EQ(checkpoints.wants_last_step(), c.left_to_the_writer) << c.pages_after_snapshot;
    if (c.left_to_the_writer) {
      // A few more pages keep the news; a commit that takes the log past the step ends it.
      commit(8);
      checkpoints.committed(watch.pages);
      EXPECT_TRUE(checkpoints.wants_last_step());
      // This commit alone is as long as the step, and it lands on top of the two rounds of 8 pages
      // already left over.
      commit(kLastCheckpointStep);
      checkpoints.committed(watch.pages);
      EXPECT_FALSE(checkpoints.wants_last_step());
      ASSERT_TRUE(wait_for([&] { return checkpoints.done() > before + 1; }));
    }
    // Withdraws the request whatever state it is in; in the second case there is none, and the
    // answer stays false.
    checkpoints.last_step_ran();
    EXPECT_FALSE(checkpoints.wants_last_step());
    // Ends the old snapshot, so the next case starts with no reader holding the log back.
    reader.exec("COMMIT");
  }
}

class LocalReadTest : public StoreTest {};

TEST_F(LocalReadTest, RunsOnTheCallingThreadAndSeesEveryCommitAtOnce) {
  // Collects the threads that the reads ran on, to be compared with the number of connections
  // opened.
  std::set<std::thread::id> readers;
  auto read_mode = [&] {
    using Seen = std::tuple<std::string, bool, std::thread::id>;
    auto [mode, here, thread] = run([&]() -> asio::awaitable<Seen> {
      // Taken inside the coroutine: that runs on a thread of the runtime, not on the one running
      // the test.
      const auto caller = std::this_thread::get_id();
      auto mode = [caller](Connection& c) {
        auto s = c.cached("SELECT value FROM Setting WHERE key = 'mode'");
        const auto thread = std::this_thread::get_id();
        // step() is false when the key has no row, which is reported as "none". The text becomes a
        // string of its own before the statement is let go.
        return std::tuple(s->step() ? s->text(0) : std::string("none"), thread == caller, thread);
      };
      co_return co_await read_here(db, std::move(mode));
    }());
    readers.insert(thread);
    return std::pair(mode, here);
  };
  EXPECT_EQ(read_mode(), std::pair(std::string("none"), true));
  // Another connection of this process (the writer), then one of another program.
  run(write(db, [](Connection& c) { c.exec("INSERT INTO Setting VALUES ('mode', 'centre')"); }));
  EXPECT_EQ(read_mode().first, "centre");
  {
    // A connection the Db knows nothing of, so the next read can notice the change only through
    // the database itself.
    auto other = Connection::open(db.path);
    other.exec("UPDATE Setting SET value = 'personal' WHERE key = 'mode'");
  }
  EXPECT_EQ(read_mode().first, "personal");
  for (int i = 0; i < 20; ++i) read_mode();
  // Sequential reads of one thread share one connection, whose statements stay prepared.
  EXPECT_EQ(db.local_readers->opened(), readers.size());
}

// Both failures must return the connection; if the first one lost it, the second read would have
// to open another and the count would be 2.
TEST_F(LocalReadTest, ConnectionsAreReadOnlyAndComeBackOnFailure) {
  auto outcome = run([&]() -> asio::awaitable<std::string> {
    std::string seen;
    try {
      co_await read_here(db, [](Connection& c) { c.exec("DELETE FROM Setting"); });
    } catch (const SqliteError& e) {
      seen = e.what();
    }
    try {
      co_await read_here(db, [](Connection&) -> int { throw std::runtime_error("read broke"); });
    } catch (const Error& e) {
      seen += std::string("; ") + e.what();
    }
    co_return seen;
  }());
  EXPECT_EQ(outcome, "attempt to write a readonly database; read task join error: read broke");
  EXPECT_EQ(db.local_readers->opened(), 1u);
}

TEST(LocalReaders, OpensOneMoreOnlyWhenEveryOneIsTaken) {
  testing::TempDir dir;
  const auto path = dir.file("zelto.db");
  { auto created = Connection::open(path); }
  LocalReaders readers(path);
  // Both are held at once, so the second take finds nothing free and has to open a connection.
  auto first = readers.take();
  auto second = readers.take();
  EXPECT_EQ(readers.opened(), 2u);
  sqlite3* first_handle = first.handle();
  readers.give_back(std::move(second));
  readers.give_back(std::move(first));
  // Last in, first out: first was returned last. Reusing it is also why the count stays at 2.
  EXPECT_EQ(readers.take().handle(), first_handle);
  EXPECT_EQ(readers.opened(), 2u);
}

TEST(SqliteLibrary, SettingsThatComeTooLateAreLogged) {
  testing::TempDir dir;
  { auto conn = Connection::open(dir.file("zelto.db")); }  // the library is initialised
  // Installed after the library has been initialised by the open above, so it holds the lines of
  // configure_library alone.
  const log::CaptureSink capture;
  // SQLite takes these settings only before it is initialised and answers SQLITE_MISUSE
  // afterwards. The call must log that for each setting and carry on.
  configure_library();
  const std::string why = sqlite3_errstr(SQLITE_MISUSE);
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "WARN zelto_core::db: sqlite spinning mutexes not applied: " + why,
                "WARN zelto_core::db: sqlite memory statistics off not applied: " + why}));
}

TEST(SqliteLibrary, MutexesAnswerTheHeldChecks) {
  const sqlite3_mutex_methods& methods = spinning_mutex_methods();
  // SQLite lets a mutex implementation leave these two out, so they are checked before being
  // called.
  ASSERT_NE(methods.xMutexHeld, nullptr);
  ASSERT_NE(methods.xMutexNotheld, nullptr);
  for (int type : {SQLITE_MUTEX_FAST, SQLITE_MUTEX_RECURSIVE, SQLITE_MUTEX_STATIC_MAIN}) {
    sqlite3_mutex* mutex = methods.xMutexAlloc(type);
    ASSERT_NE(mutex, nullptr);
    methods.xMutexEnter(mutex);
    // Asked on the thread that entered the mutex, because "held" means held by the caller.
    EXPECT_TRUE(methods.xMutexHeld(mutex));
    methods.xMutexLeave(mutex);
    EXPECT_TRUE(methods.xMutexNotheld(mutex));
    // Static mutexes belong to the implementation and are shared; SQLite allows xMutexFree for the
    // fast and recursive kinds only.
    if (type != SQLITE_MUTEX_STATIC_MAIN) methods.xMutexFree(mutex);
  }
}

TEST(SqliteLibrary, KeepsNoMemoryStatistics) {
  testing::TempDir dir;
  auto conn = Connection::open(dir.file("zelto.db"));
  // The blob makes the library allocate well over 100,000 bytes, so a running count could not be
  // zero while the connection is open.
  conn.exec("CREATE TABLE t (x); INSERT INTO t VALUES (randomblob(100000))");
  // With statistics off, the library counts no allocation (and takes no global lock for it).
  EXPECT_EQ(sqlite3_memory_used(), 0);
}

}  // namespace
}  // namespace zelto::db

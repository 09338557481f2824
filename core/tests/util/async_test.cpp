/*
 * Exercises the coroutine runtime and what is built on it: blocking work moved off the workers,
 * one-shot replies, bounded channels and a first-come mutex. Tests start coroutines with run_sync,
 * which waits for the outcome, or with spawn, which returns at once, so spawned work is watched
 * through counters polled by wait_for. Spawned tasks often hold references to a test's locals, so
 * the test waits for them before it leaves. A channel end or a lock is given up by moving it into
 * a scoped local that dies at once.
 */
#include "util/async.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/store_fixture.h"

namespace zelto::util {
namespace {

using testing::wait_for;
namespace asio = boost::asio;

TEST(Runtime, RunSyncReturnsValuesAndRethrows) {
  Runtime rt(2, 2);
  EXPECT_EQ(rt.run_sync([]() -> asio::awaitable<int> { co_return 7; }()), 7);
  EXPECT_THROW(rt.run_sync([]() -> asio::awaitable<void> {
    throw std::runtime_error("boom");
    // Never reached, but it makes the lambda a coroutine. Without it the throw would happen in the
    // call itself, before run_sync had a task to run.
    co_return;
  }()),
               std::runtime_error);
}

TEST(Runtime, SpawnRunsDetachedTasks) {
  Runtime rt(2, 2);
  std::atomic<int> done{0};
  // Named: a coroutine lambda must outlive the task it starts.
  auto count = [&]() -> asio::awaitable<void> {
    ++done;
    co_return;
  };
  for (int i = 0; i < 10; ++i) rt.spawn(count());
  // A failing task is logged and does not disturb the others.
  rt.spawn([]() -> asio::awaitable<void> {
    throw std::runtime_error("expected failure");
    co_return;
  }());
  EXPECT_TRUE(wait_for([&] { return done == 10; }));
}

TEST(Blocking, ResumesWithResultOrRethrowsOnTheCallersExecutor) {
  Runtime rt(2, 2);
  auto outcome = rt.run_sync([&]() -> asio::awaitable<std::string> {
    const auto caller = std::this_thread::get_id();
    // The work must run on a thread other than the caller's, or a slow call would hold up the
    // coroutines sharing that worker.
    auto worker = co_await blocking(rt.blocking(), [] { return std::this_thread::get_id(); });
    EXPECT_NE(worker, caller);
    co_await blocking(rt.blocking(), [] {});
    try {
      // The exception is thrown on the blocking thread and must cross back to the co_await, where
      // the ordinary catch below takes it.
      co_await blocking(rt.blocking(), []() -> int { throw std::runtime_error("bad work"); });
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
    co_return "no throw";
  }());
  EXPECT_EQ(outcome, "bad work");
}

TEST(Reply, CarriesValueExceptionOrDrop) {
  Runtime rt(1, 1);
  {
    auto [tx, rx] = make_reply<int>();
    // Sent before anyone receives, so the reply has to keep the value until it is asked for.
    tx.send(5);
    EXPECT_EQ(rt.run_sync(rx.receive()), 5);
  }
  {
    auto [tx, rx] = make_reply<void>();
    // The send comes from a plain thread and may fall before or after the receive starts; both
    // orders must work.
    std::thread t([tx = std::move(tx)]() mutable { tx.send(); });
    rt.run_sync(rx.receive());
    t.join();
  }
  {
    auto [tx, rx] = make_reply<std::string>();
    tx.fail(std::make_exception_ptr(std::runtime_error("failed")));
    EXPECT_THROW(rt.run_sync(rx.receive()), std::runtime_error);
  }
  {
    // A sender destroyed without an answer must fail the receiver, which would otherwise wait
    // forever.
    auto [tx, rx] = make_reply<std::string>();
    { auto gone = std::move(tx); }
    EXPECT_THROW(rt.run_sync(rx.receive()), ReplyDropped);
  }
}

TEST(Channel, SendersWaitWhenFullAndAreAdmittedInOrder) {
  Runtime rt(2, 2);
  auto [tx, rx] = make_channel<int>(2);
  std::atomic<int> sent{0};
  auto send_one = [&](int v) -> asio::awaitable<void> {
    EXPECT_TRUE(co_await tx.send(v));
    ++sent;
  };
  // These two fill the capacity of 2, so both finish although nobody is receiving yet.
  rt.run_sync(send_one(1));
  rt.run_sync(send_one(2));
  // Full: the next two wait, in the order they arrived.
  rt.spawn(send_one(3));
  // Sender 3 must be seen waiting before 4 is spawned. With two workers, 4 could otherwise get in
  // line first.
  ASSERT_TRUE(wait_for([&] { return tx.waiting() == 1; }));
  rt.spawn(send_one(4));
  ASSERT_TRUE(wait_for([&] { return tx.waiting() == 2; }));
  EXPECT_EQ(sent, 2);

  std::vector<int> got;
  // Each receive frees a place for the sender that has waited longest, so 3 and 4 follow 1 and 2.
  for (int i = 0; i < 4; ++i) got.push_back(*rx.receive_blocking());
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(wait_for([&] { return sent == 4; }));
}

TEST(Channel, ClosingBySendersDrainsThenEnds) {
  Runtime rt(1, 1);
  auto [tx, rx] = make_channel<std::string>(4);
  rt.run_sync(tx.send("a"));
  tx.close();
  // The queue has room, so it is the closing that refuses this value. What was queued earlier is
  // still delivered before the end is reported.
  EXPECT_FALSE(rt.run_sync(tx.send("late")));
  EXPECT_EQ(rx.receive_blocking(), "a");
  EXPECT_EQ(rx.receive_blocking(), std::nullopt);
}

TEST(Channel, LastSenderGoneEndsABlockedReceiver) {
  auto channel = make_channel<int>(1);
  // The two ends are moved out separately so that the sender can be destroyed while the receiver
  // lives on. If that did not wake the receiver, the join would hang.
  auto rx = std::move(channel.second);
  std::thread receiver([&] { EXPECT_EQ(rx.receive_blocking(), std::nullopt); });
  { auto last = std::move(channel.first); }
  receiver.join();
}

TEST(Channel, ReceiverGoneFailsWaitingAndLaterSenders) {
  Runtime rt(2, 2);
  auto channel = make_channel<int>(1);
  auto& tx = channel.first;
  std::atomic<int> refused{0};
  auto send_one = [&](int v) -> asio::awaitable<void> {
    if (!co_await tx.send(v)) ++refused;
  };
  rt.run_sync(send_one(1));
  // The queue of one is already full, so this sender waits and must be woken with a refusal when
  // the receiver goes. The value queued before it is discarded, which leaves the count at 0.
  rt.spawn(send_one(2));
  ASSERT_TRUE(wait_for([&] { return tx.waiting() == 1; }));
  { auto gone = std::move(channel.second); }
  EXPECT_TRUE(wait_for([&] { return refused == 1; }));
  rt.run_sync(send_one(3));
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(tx.queued(), 0u);
}

TEST(AsyncMutex, WaitersAreServedInArrivalOrder) {
  Runtime rt(1, 1);  // one worker: tasks reach lock() in the order they were spawned
  AsyncMutex mutex;
  std::vector<int> order;
  std::atomic<int> finished{0};
  // Holding the lock first makes all five tasks queue up. Each one's guard is released when its
  // coroutine ends, which lets in the next.
  auto holder = rt.run_sync(mutex.lock());
  auto take = [&](int i) -> asio::awaitable<void> {
    auto guard = co_await mutex.lock();
    order.push_back(i);
    ++finished;
  };
  for (int i = 0; i < 5; ++i) rt.spawn(take(i));
  // Let every spawned task reach its wait before releasing.
  rt.run_sync([]() -> asio::awaitable<void> { co_return; }());
  { auto release = std::move(holder); }
  ASSERT_TRUE(wait_for([&] { return finished == 5; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(AsyncMutex, ExcludesAcrossWaitsOnManyThreads) {
  Runtime rt(4, 4);
  AsyncMutex mutex;
  // Plain integers, since only the mutex guards them. The finished counter is atomic because the
  // test thread reads it without the lock.
  int inside = 0;
  int peak = 0;
  std::atomic<int> finished{0};
  auto take = [&]() -> asio::awaitable<void> {
    auto guard = co_await mutex.lock();
    peak = std::max(peak, ++inside);
    co_await blocking(rt.blocking(), [] {});  // hold the lock across a wait
    --inside;
    ++finished;
  };
  for (int i = 0; i < 50; ++i) rt.spawn(take());
  ASSERT_TRUE(wait_for([&] { return finished == 50; }));
  EXPECT_EQ(peak, 1);
}

TEST(Runtime, AHandlerThatThrowsDoesNotEndItsWorker) {
  Runtime rt(1, 1);
  for (int i = 0; i < 3; ++i) {
    // No coroutine wraps these handlers, so their exceptions come out in the worker itself. If the
    // only worker ended there, run_sync below would wait with nothing to run its task.
    asio::post(rt.executor(), [] { throw std::length_error("field value too large"); });
  }
  auto after = []() -> asio::awaitable<int> { co_return 7; };
  EXPECT_EQ(rt.run_sync(after()), 7);
}

}  // namespace
}  // namespace zelto::util

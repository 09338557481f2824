// The PIN hash queue's order (the desktop first, devices in turn), its threads (bounded, below
// the process's priority) and its reused Argon2 memory.

#include "learner/pin_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/store_fixture.h"
#include "learner/learner.h"
#include "learner/pin_memory.h"
#include "util/random.h"

namespace zelto::learner {
namespace {

// Lets every other handler queued on this worker run first.
asio::awaitable<void> let_others_run() {
  for (int i = 0; i < 10; ++i)
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

int idle_calls = 0;
void count_idle() { ++idle_calls; }

TEST(PinQueue, DesktopFirstThenDevicesTakeTurnsEachOnTheThreadTheLastEndedOn) {
  util::Runtime rt(1, 1);
  idle_calls = 0;
  PinQueue queue(1, count_idle);
  std::mutex mutex;
  std::vector<std::string> order;
  std::set<std::thread::id> threads;
  std::latch held(1);
  std::latch holding(1);
  std::atomic<int> done{0};

  auto hash = [&](std::string who) {
    return [&, who] {
      if (who == "held") {
        holding.count_down();
        held.wait();
      }
      std::lock_guard lock(mutex);
      order.push_back(who);
      threads.insert(std::this_thread::get_id());
      return 0;
    };
  };
  auto take_turn = [&](std::optional<std::string> device,
                       std::string who) -> asio::awaitable<void> {
    // A named local: g++ 12 destroys captures twice when the lambda is built in a co_await.
    auto work = hash(std::move(who));
    co_await queue.run(std::move(device), std::move(work));
    ++done;
  };
  auto queue_held = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, take_turn(std::string("10.0.0.9"), "held"), asio::detached);
    co_await let_others_run();
  };
  // The only hash thread holds the first hash before the others queue: a thread that had not yet
  // taken it would take the desktop's first.
  rt.run_sync(queue_held());
  holding.wait();
  auto queue_all = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    // One device floods the queue before another device and the desktop ask.
    for (const char* who : {"flood-1", "flood-2", "flood-3"}) {
      asio::co_spawn(executor, take_turn(std::string("10.0.0.9"), who), asio::detached);
    }
    asio::co_spawn(executor, take_turn(std::string("10.0.0.7"), "phone"), asio::detached);
    asio::co_spawn(executor, take_turn(std::string("10.0.0.9"), "flood-4"), asio::detached);
    asio::co_spawn(executor, take_turn(std::nullopt, "desktop"), asio::detached);
    co_await let_others_run();
  };
  rt.run_sync(queue_all());
  EXPECT_EQ(done, 0);
  EXPECT_EQ(idle_calls, 0);

  held.count_down();
  ASSERT_TRUE(testing::wait_for([&] { return done == 7; }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"held", "desktop", "flood-1", "phone", "flood-2",
                                             "flood-3", "flood-4"}));
  // Each waiting hash ran where the one before it ended, not after a hop through a worker.
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(idle_calls, 1);  // once, when the last one ended with no one waiting
}

// The niceness and the scheduling policy of the calling thread.
std::pair<int, int> this_threads_priority() {
  sched_param param{};
  int policy = -1;
  pthread_getschedparam(pthread_self(), &policy, &param);
  return {getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), policy};
}

TEST(PinQueue, ItsThreadsRunAtMostTheirNumberAtOnceInTurnBelowTheProcesssPriority) {
  util::Runtime rt(1, 1);
  PinQueue queue(2);
  const auto own = this_threads_priority();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> started;
  std::set<std::string> released;
  std::set<std::pair<int, int>> priorities;
  std::size_t running = 0, most_running = 0;
  std::atomic<int> done{0};

  // Each hash says it started, then holds its thread until the test releases it.
  auto hash = [&](std::string who) {
    return [&, who] {
      std::unique_lock lock(mutex);
      started.push_back(who);
      priorities.insert(this_threads_priority());
      most_running = std::max(most_running, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return released.count(who) > 0; });
      --running;
      return 0;
    };
  };
  auto take_turn = [&](std::string who) -> asio::awaitable<void> {
    auto work = hash(who);
    co_await queue.run(std::move(who), std::move(work));
    ++done;
  };
  auto queue_all = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    for (const char* who : {"a", "b", "c", "d", "e"})
      asio::co_spawn(executor, take_turn(who), asio::detached);
    co_return;
  };
  rt.run_sync(queue_all());
  const auto started_count = [&](std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return started.size() >= n; });
  };
  const auto release = [&](const char* who) {
    std::lock_guard lock(mutex);
    released.insert(who);
    changed.notify_all();
  };
  // Two threads: two hashes run, and each one that ends lets exactly the next one in.
  ASSERT_TRUE(started_count(2));
  release("b");
  ASSERT_TRUE(started_count(3));
  release("a");
  ASSERT_TRUE(started_count(4));
  release("c");
  ASSERT_TRUE(started_count(5));
  release("d");
  release("e");
  ASSERT_TRUE(testing::wait_for([&] { return done == 5; }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(most_running, 2u);
  // The first two may start in either order on their two threads; the rest in their turns.
  ASSERT_EQ(started.size(), 5u);
  EXPECT_EQ(std::set<std::string>(started.begin(), started.begin() + 2),
            (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(std::vector<std::string>(started.begin() + 2, started.end()),
            (std::vector<std::string>{"c", "d", "e"}));
  // Every hash ran in the batch policy, nicer than the process.
  const int niceness = std::min(own.first + PinQueue::kNicenessAbove, 19);
  EXPECT_NE(own.second, SCHED_BATCH);
  EXPECT_EQ(priorities, (std::set<std::pair<int, int>>{{niceness, SCHED_BATCH}}));
}

TEST(PinQueue, SlotsLeaveACoreAndFollowMemory) {
  const auto slots = PinQueue::slots_for_this_machine(19u << 20);
  EXPECT_GE(slots, 1u);
  EXPECT_LE(slots, std::max(2u, std::thread::hardware_concurrency()) - 1);
  // Never more than memory allows: a hash the size of all memory gets one slot.
  EXPECT_EQ(PinQueue::slots_for_this_machine(std::size_t{1} << 50), 1u);
}

TEST(PinQueue, SlotsFollowTheCoresTheProcessMayUse) {
  // A thread confined to one core, as a program started with an affinity mask is.
  std::size_t slots = 0;
  bool pinned = false;
  std::thread confined([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    slots = PinQueue::slots_for_this_machine(1u << 20);
  });
  confined.join();
  ASSERT_TRUE(pinned);
  EXPECT_EQ(slots, 1u);
}

TEST(PinMemory, BuffersAreReusedAndAtMostTheKeptNumberStay) {
  pin_memory::keep_at_most(2);
  const auto before = pin_memory::mapped();
  constexpr std::size_t kBytes = 1 << 20;
  std::uint8_t* buffers[3] = {};
  for (auto*& buffer : buffers) ASSERT_EQ(pin_memory::allocate(&buffer, kBytes), 0);
  EXPECT_EQ(pin_memory::mapped(), before + 3);
  for (auto* buffer : buffers) pin_memory::deallocate(buffer, kBytes);
  // Earlier hashes of this process may hold one of the two kept places.
  EXPECT_LE(pin_memory::mapped(), before + 2);
  EXPECT_GE(pin_memory::mapped(), before + 1);

  pin_memory::give_back();
  std::uint8_t* again = nullptr;
  ASSERT_EQ(pin_memory::allocate(&again, kBytes), 0);
  EXPECT_TRUE(again == buffers[0] || again == buffers[1]);
  EXPECT_EQ(again[0], 0);  // pages given back come again zeroed
  again[kBytes - 1] = 1;
  pin_memory::deallocate(again, kBytes);

  // Hashing and checking go through the pool and still agree.
  const auto hash = hash_pin_blocking("1357", util::os_random());
  EXPECT_TRUE(verify_pin_blocking("1357", hash));
  EXPECT_FALSE(verify_pin_blocking("1358", hash));
  EXPECT_LE(pin_memory::mapped(), before + 2);
}

}  // namespace
}  // namespace zelto::learner

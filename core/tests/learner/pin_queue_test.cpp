// The PIN hash queue's order (the desktop first, devices in turn) and its reused Argon2 memory.

#include "learner/pin_queue.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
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
  util::Runtime rt(1, 4);
  idle_calls = 0;
  PinQueue queue(1, count_idle);
  std::mutex mutex;
  std::vector<std::string> order;
  std::set<std::thread::id> threads;
  std::latch held(1);
  std::atomic<int> done{0};

  auto hash = [&](std::string who) {
    return [&, who] {
      if (who == "held") held.wait();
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
    co_await queue.run(std::move(device), rt.blocking(), std::move(work));
    ++done;
  };
  auto queue_all = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, take_turn(std::string("10.0.0.9"), "held"), asio::detached);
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

TEST(PinQueue, AHashThePoolDropsGivesItsPlaceBack) {
  util::Runtime rt(1, 1);
  PinQueue queue(1);
  std::optional<asio::thread_pool> stopped(std::in_place, 1);
  stopped->stop();
  std::atomic<int> outcome{0};
  auto dropped = [&]() -> asio::awaitable<void> {
    try {
      co_await queue.run(std::nullopt, stopped->get_executor(), [] { return 1; });
      outcome = 1;
    } catch (const util::ReplyDropped&) {
      outcome = 2;
    }
  };
  rt.spawn(dropped());
  rt.run_sync(let_others_run());
  stopped.reset();  // destroys the runner it never ran
  ASSERT_TRUE(testing::wait_for([&] { return outcome != 0; }));
  EXPECT_EQ(outcome, 2);
  auto after = [&]() -> asio::awaitable<int> {
    co_return co_await queue.run(std::nullopt, rt.blocking(), [] { return 7; });
  };
  EXPECT_EQ(rt.run_sync(after()), 7);
}

TEST(PinQueue, SlotsFollowCoresAndMemory) {
  const auto slots = PinQueue::slots_for_this_machine(19u << 20);
  EXPECT_GE(slots, 1u);
  EXPECT_LE(slots, std::max(1u, std::thread::hardware_concurrency()));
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

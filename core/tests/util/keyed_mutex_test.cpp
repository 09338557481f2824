/*
 * Runs coroutines against one KeyedMutex and checks that a key has one holder at a time while
 * different keys can be held together. The hold coroutine counts itself in after taking the guard
 * and out before dropping it, and the highest count seen must stay at 1 for each key. Both tests
 * then expect an empty table once the guards are gone.
 */
#include "util/keyed_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <future>
#include <vector>

namespace zelto::util {
namespace {

namespace asio = boost::asio;

// Holds `key` while yielding a few times, counting how many hold the same key at once.
asio::awaitable<void> hold(KeyedMutex& table, std::string key, std::atomic<int>& inside,
                           std::atomic<int>& most) {
  auto guard = co_await table.lock(std::move(key));
  const int now = ++inside;
  int seen = most.load();
  // A failed exchange reloads seen, so the loop ends once another task has stored a count at least
  // as high, and most never goes down.
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
  // The waits suspend the coroutine while it still has the guard, which gives the other tasks a
  // chance to overlap if the lock let them in.
  for (int i = 0; i < 3; ++i) {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::microseconds(50));
    co_await timer.async_wait(asio::use_awaitable);
  }
  --inside;
}

TEST(KeyedMutex, HoldersOfOneKeyTakeTurnsAndEntriesGoAway) {
  Runtime runtime(4);
  KeyedMutex table;
  std::atomic<int> inside_a{0}, most_a{0}, inside_b{0}, most_b{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < 16; ++i) {
    const bool a = i % 2 == 0;
    done.push_back(std::async(std::launch::async, [&, a] {
      runtime.run_sync(a ? hold(table, "a", inside_a, most_a) : hold(table, "b", inside_b, most_b));
    }));
  }
  for (auto& d : done) d.get();
  EXPECT_EQ(most_a.load(), 1);
  EXPECT_EQ(most_b.load(), 1);
  EXPECT_EQ(table.size(), 0u);
}

TEST(KeyedMutex, DifferentKeysDoNotWait) {
  Runtime runtime(2);
  KeyedMutex table;
  auto both = [](KeyedMutex& t) -> asio::awaitable<std::size_t> {
    auto first = co_await t.lock("x");
    auto second = co_await t.lock("y");  // would hang if keys shared one lock
    // Moving a guard must keep its key locked, so the table still counts both x and y here.
    auto moved = std::move(second);
    co_return t.size();
  };
  EXPECT_EQ(runtime.run_sync(both(table)), 2u);
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace zelto::util

#include "util/async_semaphore.h"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>
#include <optional>
#include <vector>

namespace zelto::util {
namespace {

namespace asio = boost::asio;

// Lets every other handler queued on this worker run first.
asio::awaitable<void> let_others_run() {
  for (int i = 0; i < 10; ++i)
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

TEST(AsyncSemaphore, WaitersGetFreedPlacesInArrivalOrder) {
  Runtime rt(1, 1);
  AsyncSemaphore gate(2);
  std::vector<int> admitted;

  auto wait_turn = [&](int who) -> asio::awaitable<void> {
    auto permit = co_await gate.acquire();
    admitted.push_back(who);
  };
  auto scenario = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    std::optional<AsyncSemaphore::Permit> first(co_await gate.acquire());
    auto second = co_await gate.acquire();
    asio::co_spawn(executor, wait_turn(3), asio::detached);
    asio::co_spawn(executor, wait_turn(4), asio::detached);
    co_await let_others_run();
    EXPECT_TRUE(admitted.empty());  // both places are held

    first.reset();
    co_await let_others_run();
    // The first waiter took the freed place and gave it on when it ended.
    EXPECT_EQ(admitted, (std::vector<int>{3, 4}));
  };
  rt.run_sync(scenario());
}

}  // namespace
}  // namespace zelto::util

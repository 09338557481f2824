#include "util/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "db/store_fixture.h"
#include "util/async.h"

namespace zelto::util {
namespace {

// The sanitizers replace the allocator, so only a plain build has glibc's arenas to trim.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

// Blocks under the allocator's mapping threshold live in the arena; the last one stays held,
// so the arena's top cannot shrink and only a trim can give the freed pages back.
std::unique_ptr<char[]> free_below_a_held_block(std::size_t bytes) {
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks;
  for (std::size_t i = 0; i <= bytes / kBlock; ++i) {
    blocks.push_back(std::make_unique<char[]>(kBlock));
    for (std::size_t at = 0; at < kBlock; at += 4096) blocks.back()[at] = 1;
  }
  auto held = std::move(blocks.back());
  blocks.clear();
  return held;
}

TEST(GiveBackFreeMemory, ReturnsThePagesOfFreedBlocksBelowALiveOne) {
  if (!kPlainAllocator) GTEST_SKIP() << "the sanitizer allocator keeps its own pages";
  const auto held = free_below_a_held_block(16u << 20);
  EXPECT_TRUE(give_back_free_memory());
  EXPECT_EQ(held[0], 1);
}

// A trim walks every arena whether or not anything is left to give: an idle program, whose
// freed pages went back already, is not trimmed again.
TEST(GiveBackFreeMemory, OnlyWhenEnoughWasFreedSinceTheLastTime) {
  if (!kPlainAllocator) GTEST_SKIP() << "the sanitizer allocator keeps its own pages";
  FreeMemoryWatch watch(8u << 20, std::chrono::seconds(10));
  const FreeMemoryWatch::Clock::time_point now{};
  const auto little = free_below_a_held_block(1u << 20);
  EXPECT_FALSE(watch.give_back_if_worth_it(now));
  const auto much = free_below_a_held_block(32u << 20);
  EXPECT_TRUE(watch.give_back_if_worth_it(now));
  EXPECT_FALSE(watch.give_back_if_worth_it(now));
  EXPECT_EQ(much[0], 1);
}

// Reading the allocator's counts walks every free block under the arenas' locks, as long as a
// trim: it is read only once the process has grown, and while that memory stays in use, again
// only after the spacing.
TEST(GiveBackFreeMemory, TheAllocatorsCountsAreReadOnlyAfterGrowthAndThenSpaced) {
  if (!kPlainAllocator) GTEST_SKIP() << "the sanitizer allocator keeps its own pages";
  using namespace std::chrono_literals;
  FreeMemoryWatch watch(8u << 20, 10s);
  const FreeMemoryWatch::Clock::time_point start{};
  for (auto at = start; at < start + 5s; at += 1s) EXPECT_FALSE(watch.give_back_if_worth_it(at));
  EXPECT_EQ(watch.inspections(), 0u);

  std::vector<std::unique_ptr<char[]>> held;
  for (int i = 0; i < 512; ++i) {
    held.push_back(std::make_unique<char[]>(64 * 1024));
    for (std::size_t at = 0; at < 64 * 1024; at += 4096) held.back()[at] = 1;
  }
  for (auto at = start + 5s; at < start + 15s; at += 1s) {
    EXPECT_FALSE(watch.give_back_if_worth_it(at));
  }
  EXPECT_EQ(watch.inspections(), 1u);

  // Freed now, below a block still held: found at the next reading, a spacing after the last.
  held.erase(held.begin(), held.end() - 1);
  EXPECT_FALSE(watch.give_back_if_worth_it(start + 14s));
  EXPECT_EQ(watch.inspections(), 1u);
  EXPECT_TRUE(watch.give_back_if_worth_it(start + 15s));
  EXPECT_EQ(watch.inspections(), 2u);
}

// The give-back runs on the blocking pool: however long it takes, the worker that keeps the
// period serves its other tasks meanwhile.
TEST(GiveBackFreeMemory, ASlowGiveBackLeavesTheWorkerFree) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> started{false};
  std::atomic<bool> served{false};
  auto slow = [&started, released] {
    started = true;
    released.wait_for(std::chrono::seconds(30));
  };
  // Last, so it stops before what its tasks use goes.
  Runtime runtime(1, 1);
  runtime.spawn(give_back_memory_every(std::chrono::milliseconds(1), runtime.blocking(), slow));
  ASSERT_TRUE(testing::wait_for([&] { return started.load(); }));
  boost::asio::post(runtime.executor(), [&served] { served = true; });
  EXPECT_TRUE(testing::wait_for([&] { return served.load(); }, std::chrono::seconds(10)));
  release.set_value();
}

}  // namespace
}  // namespace zelto::util

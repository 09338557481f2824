#include "util/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelto::util {
namespace {

// The sanitizers replace the allocator, so only a plain build has glibc's arenas to trim.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

TEST(GiveBackFreeMemory, ReturnsThePagesOfFreedBlocksBelowALiveOne) {
  if (!kPlainAllocator) GTEST_SKIP() << "the sanitizer allocator keeps its own pages";
  // Blocks under the allocator's mapping threshold live in the arena; the last one stays held,
  // so the arena's top cannot shrink and only a trim can give the freed pages back.
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 256; ++i) {
    blocks.push_back(std::make_unique<char[]>(kBlock));
    blocks.back()[0] = 1;
  }
  auto held = std::move(blocks.back());
  blocks.clear();
  EXPECT_TRUE(give_back_free_memory());
  EXPECT_EQ(held[0], 1);
}

#if defined(__GLIBC__)
TEST(TuneAllocator, AFreedLargeBlockIsNotKept) {
  if (!kPlainAllocator) GTEST_SKIP() << "the sanitizer allocator ignores these settings";
  ASSERT_TRUE(tune_allocator());
  // Left to itself, glibc raises its thresholds past the size of a large block freed, so the
  // next block of that size comes from the arena and its pages stay there once it is freed.
  constexpr std::size_t kLarge = 4 << 20;
  // Volatile, so that the compiler keeps each allocation.
  void* volatile first = std::malloc(kLarge);
  std::free(first);
  const auto held_before = mallinfo2().fordblks;
  void* volatile again = std::malloc(kLarge);
  std::free(again);
  EXPECT_LT(mallinfo2().fordblks, held_before + kLarge / 2);
}
#endif

}  // namespace
}  // namespace zelto::util

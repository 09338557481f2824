#include "util/memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

}  // namespace
}  // namespace zelto::util

/*
 * Checks version 4 UUIDs, first with scripted bytes for an exact result, then with the default
 * random source for shape and uniqueness.
 */
#include "util/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace zelto::util {
namespace {

TEST(Uuid, VersionAndVariantBitsOverScriptedBytes) {
  ScriptedRandom random(std::vector<std::uint8_t>(16, 0xFF));
  // Only the fixed bits change: byte 6 goes from ff to 4f and byte 8 from ff to bf. With zero
  // bytes they become 40 and 80.
  EXPECT_EQ(uuid_v4(random), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  ScriptedRandom zeros;
  EXPECT_EQ(uuid_v4(zeros), "00000000-0000-4000-8000-000000000000");
}

TEST(Uuid, OsRandomGivesDistinctLowerCaseIds) {
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = uuid_v4();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace zelto::util

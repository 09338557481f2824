// The descriptor table is sized up front, so that no accept of a classroom's connections waits
// for it to grow.

#include "platform/descriptor_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "server/limits.h"

namespace zelto::platform {
namespace {

TEST(DescriptorTable, ReservesWhatTheLimitAllowsAndNoMore) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  ASSERT_NE(files.rlim_cur, RLIM_INFINITY);
  ASSERT_GT(descriptor_table_size(), 0u);
  EXPECT_FALSE(reserve_descriptor_table(files.rlim_cur + 1));
  EXPECT_TRUE(reserve_descriptor_table(files.rlim_cur));
  EXPECT_GE(descriptor_table_size(), files.rlim_cur);
}

TEST(DescriptorTable, TheServerSizesItForEveryConnectionItAdmits) {
  const auto limits = server::raise_open_file_limit();
  EXPECT_GE(descriptor_table_size(), limits.total);
}

}  // namespace
}  // namespace zelto::platform

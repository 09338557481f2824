// The descriptor table is sized up front, so that no accept of a classroom's connections waits
// for it to grow.

#include "platform/descriptor_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "server/limits.h"

namespace zelto::platform {
namespace {

// How many descriptors the table holds now, as the kernel reports it.
std::size_t table_size() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
  }
  ADD_FAILURE() << "no FDSize in /proc/self/status";
  return 0;
}

// First in the file: in one process, a reservation made by the next test would hide its failure.
TEST(DescriptorTable, TheServerSizesItForEveryConnectionItAdmits) {
  const auto limits = server::raise_open_file_limit();
  EXPECT_GE(table_size(), limits.total);
}

TEST(DescriptorTable, ReservesWhatTheLimitAllowsAndNoMore) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  ASSERT_NE(files.rlim_cur, RLIM_INFINITY);
  EXPECT_FALSE(reserve_descriptor_table(files.rlim_cur + 1));
  EXPECT_TRUE(reserve_descriptor_table(files.rlim_cur));
  EXPECT_GE(table_size(), files.rlim_cur);
}

}  // namespace
}  // namespace zelto::platform

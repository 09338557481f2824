/*
 * Checks that read_machine_value gives a file's trimmed text, or nothing when there is no text to
 * give.
 */
#include "platform/machine_value.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/temp_folder.h"

namespace zelto::platform {
namespace {

TEST(ReadMachineValue, TrimsTheFileAndTreatsBlankOrMissingAsNothing) {
  struct Case {
    std::string content;
    std::optional<std::string> value;
  };
  // The byte FF cannot occur in UTF-8 and comes back as EF BF BD, the encoding of U+FFFD. Spaces
  // inside the value are kept.
  const Case cases[] = {
      {"4f1c2b3a9d8e7f6a5b4c3d2e1f0a9b8c\n", "4f1c2b3a9d8e7f6a5b4c3d2e1f0a9b8c"},
      {"  id with spaces \t\r\n", "id with spaces"},
      {"id\xff\n", "id\xEF\xBF\xBD"},
      {"", std::nullopt},
      {" \n\n\t", std::nullopt},
  };
  zelto::testing::TempFolder temp;
  const auto file = temp.path() / "machine-id";
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the content is on file before
    // it is read.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(read_machine_value(file), c.value) << c.content;
  }
  EXPECT_EQ(read_machine_value(temp.path() / "missing"), std::nullopt);
  EXPECT_EQ(read_machine_value(temp.path()), std::nullopt);  // a folder, not a file
}

}  // namespace
}  // namespace zelto::platform

#include "commands/catalogue_commands.h"

#include <gtest/gtest.h>

#include "commands/exam_commands.h"
#include "commands_fixture.h"

namespace zelto::commands::testing {
namespace {

using CatalogueCommandsTest = CommandsTest;

TEST_F(CatalogueCommandsTest, NothingDownloadedNothingFinished) {
  EXPECT_EQ(run(exam_catalogue(app)), R"({"aiExamYear":"2027","subjects":{},"years":{}})");
  EXPECT_EQ(run(past_results(app)), "[]");
}

TEST_F(CatalogueCommandsTest, DownloadedPacksAndTheFinishedExam) {
  store_jamb("English Language", 2, "e");
  store_jamb("Biology", 2, "b");
  EXPECT_EQ(run(exam_catalogue(app)),
            R"({"aiExamYear":"2027","subjects":{"jamb":["Biology","English Language"]},"years":{"jamb":["2019"]}})");

  sign_in_me();
  const std::string id = parse(run(exam_start(app, jamb({"Biology"}, "me"))))["id"];
  advance(std::chrono::seconds(150));
  run(exam_submit(app_ptr, id));
  const auto results = parse(run(past_results(app)));
  ASSERT_EQ(results.size(), 1u);
  const auto& r = results[0];
  EXPECT_EQ(r["id"], id);
  EXPECT_EQ(r["year"], nullptr);
  EXPECT_EQ(r["minutes"], 3);
  EXPECT_EQ(r["uploaded"], false);
  EXPECT_EQ(r["origin"], "here");
  EXPECT_EQ(r["seatId"], nullptr);
  EXPECT_EQ(r["competition"], nullptr);
  EXPECT_EQ(r["displayName"], "Ada Obi");
}

}  // namespace
}  // namespace zelto::commands::testing

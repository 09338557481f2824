/*
 * Checks the exam catalogue and the list of past results, first on an empty store and then after
 * packs are stored and one exam is taken. The packs go straight into the store, and the exam runs
 * through the start and submit commands on a manual clock.
 */
#include "commands/catalogue_commands.h"

#include <gtest/gtest.h>

#include "commands/exam_commands.h"
#include "commands_fixture.h"

namespace zelto::commands::testing {
namespace {

using CatalogueCommandsTest = CommandsTest;

TEST_F(CatalogueCommandsTest, NothingDownloadedNothingFinished) {
  EXPECT_EQ(text(exam_catalogue(app)), R"({"aiExamYear":"2027","subjects":{},"years":{}})");
  EXPECT_EQ(text(past_results(app)), "[]");
}

TEST_F(CatalogueCommandsTest, DownloadedPacksAndTheFinishedExam) {
  store_jamb("English Language", 2, "e");
  store_jamb("Biology", 2, "b");
  // A range of years must come out as single years, newest first: "2017 to 2019" gives 2019, 2018,
  // 2017.
  exec("UPDATE Pack SET years = '2017 to 2019' WHERE id = 'jamb:Biology'");
  EXPECT_EQ(text(exam_catalogue(app)),
            R"({"aiExamYear":"2027","subjects":{"jamb":["Biology","English Language"]},)"
            R"("years":{"jamb":["2019","2018","2017"]}})");

  sign_in_me();
  const std::string id = parse(exam_start(app, jamb({"Biology"}, "me")))["id"];
  advance(std::chrono::seconds(150));
  run(submit_exam(app_ptr, id));
  const auto results = parse(past_results(app));
  ASSERT_EQ(results.size(), 1u);
  const auto& r = results[0];
  EXPECT_EQ(r["id"], id);
  EXPECT_EQ(r["year"], nullptr);
  // The 150 seconds are 2.5 minutes and are shown as 3.
  EXPECT_EQ(r["minutes"], 3);
  EXPECT_EQ(r["uploaded"], false);
  EXPECT_EQ(r["origin"], "here");
  EXPECT_EQ(r["seatId"], nullptr);
  EXPECT_EQ(r["competition"], nullptr);
  EXPECT_EQ(r["displayName"], "Ada Obi");
}

}  // namespace
}  // namespace zelto::commands::testing

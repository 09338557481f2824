/*
 * Pins the exact text the exam engine produces for its start and submit events and for the line
 * that announces a finished exam.
 */
#include <gtest/gtest.h>

#include "exam/events.h"

namespace zelto::exam {
namespace {

TEST(ExamEvents, StartAndSubmitData) {
  ExamConfig practice{.surface = "me", .exam = ExamKind::Jamb, .subjects = {"B", "A"}};
  // Keys are written in alphabetical order, an absent year or competition becomes null, and the
  // subjects keep their given order, here B before A.
  EXPECT_EQ(start_event_data(practice, "s1"),
            R"({"competition":null,"exam":"jamb","session":"s1","subjects":["B","A"],"year":null})");
  ExamConfig attempt = practice;
  attempt.year = "2019";
  attempt.competition_id = "c9";
  EXPECT_EQ(start_event_data(attempt, "s2"),
            R"({"competition":"c9","exam":"jamb","session":"s2","subjects":["B","A"],"year":"2019"})");
  ResultView result;
  result.total = 150;
  result.out_of = 200;
  EXPECT_EQ(submit_event_data("s1", result), R"({"outOf":200,"session":"s1","total":150})");
  EXPECT_EQ(submit_event_kind(true), "session_auto_submit");
  EXPECT_EQ(submit_event_kind(false), "session_submit");
}

TEST(ExamEvents, FinishedLine) {
  ResultView result;
  result.total = 75;
  result.out_of = 100;
  ExamConfig config{.surface = "me", .exam = ExamKind::Jamb, .subjects = {"A"}};
  EXPECT_EQ(finished_line("Ada Obi", config, result), "Ada Obi finished JAMB (75 of 100).");
  config.exam = ExamKind::Ai;
  EXPECT_EQ(finished_line("", config, result), " finished AI Predicted JAMB 2027 (75 of 100).");
  // From here the competition's name takes the place of the exam's, although the exam is still Ai.
  // In the case above, an empty name leaves its separating space at the start.
  config.competition_id = "c1";
  config.competition_name = "Mock 1";
  EXPECT_EQ(finished_line("Ada", config, result), "Ada finished the competition Mock 1 (75 of 100).");
}

}  // namespace
}  // namespace zelto::exam

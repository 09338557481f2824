/*
 * Takes a competition from creation through start to end, and checks the rules that refuse a step.
 * Each command works on the same store, so the id returned by creation links the calls, and a
 * later answer shows what an earlier one left behind. The status moves from ready to open to ended
 * and does not go back.
 */
#include "commands/competition_commands.h"

#include <gtest/gtest.h>

#include "commands_fixture.h"

namespace zelto::commands::testing {
namespace {

class CompetitionCommandsTest : public CommandsTest {
 protected:
  // The input is untidy on purpose: the name and one class have outer spaces, another class is
  // blank and the year is empty. Creation must turn these into "Cup", ["SS2"] and a null year.
  static competition::NewCompetition cup(std::string name = "  Cup  ") {
    competition::NewCompetition input;
    input.name = std::move(name);
    input.exam = exam::ExamKind::Jamb;
    input.subjects = {"Biology"};
    input.year = "";
    input.classes = {" SS2 ", ""};
    return input;
  }
};

TEST_F(CompetitionCommandsTest, LifeOfACompetition) {
  EXPECT_EQ(text(competitions(app)), "[]");
  store_jamb("Biology", 3, "b");
  auto made = parse(competition_create(app, cup()));
  const std::string id = made["id"];
  EXPECT_EQ(made["name"], "Cup");
  EXPECT_EQ(made["year"], nullptr);
  EXPECT_EQ(made["classes"], parse(R"(["SS2"])"));
  // The count comes from the stored pack, which holds three questions.
  EXPECT_EQ(made["questions"], 3);
  EXPECT_EQ(made["status"], "ready");

  const auto boards = parse(competitions(app));
  ASSERT_EQ(boards.size(), 1u);
  // The list and the single board must agree field by field.
  EXPECT_EQ(boards[0], parse(competition_board(app, id)));
  EXPECT_EQ(boards[0]["competition"], made);
  EXPECT_EQ(boards[0]["rows"], nlohmann::json::array());

  EXPECT_EQ(parse(competition_start(app, id))["status"], "open");
  EXPECT_EQ(error_of(competition_start(app, id)), "This competition has already started.");
  EXPECT_EQ(error_of(competition_delete(app, id)),
            "A competition that has started keeps its results, so it can't be deleted.");
  const auto ended = parse(competition_end(app, id));
  EXPECT_EQ(ended["status"], "ended");
  // Ending twice is harmless and returns the same record, whereas starting twice is refused.
  EXPECT_EQ(parse(competition_end(app, id)), ended);
  EXPECT_EQ(error_of(competition_start(app, id)), "This competition has already started.");
}

TEST_F(CompetitionCommandsTest, RulesAndMissingCompetitions) {
  store_jamb("Biology", 3, "b");
  EXPECT_EQ(error_of(competition_create(app, cup("   "))), "Give the competition a name.");
  auto ai = cup();
  ai.exam = exam::ExamKind::Ai;
  EXPECT_EQ(error_of(competition_create(app, ai)), "A competition is JAMB or WAEC.");
  const std::string id = parse(competition_create(app, cup()))["id"];
  run(competition_delete(app, id));
  for (const auto& text : {error_of(competition_start(app, id)), error_of(competition_end(app, id)),
                           error_of(competition_board(app, id))}) {
    EXPECT_EQ(text, "That competition is not on this computer.");
  }
  // For an id that is gone, deletion gives the same refusal as for a started competition, unlike
  // the three commands above.
  EXPECT_EQ(error_of(competition_delete(app, id)),
            "A competition that has started keeps its results, so it can't be deleted.");
}

}  // namespace
}  // namespace zelto::commands::testing

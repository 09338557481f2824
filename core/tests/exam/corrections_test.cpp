// Result details: the service's corrections as Corrections, the view of a remote result, and the
// whole operation online and offline against the fake service.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>

#include "exam/engine_fixture.h"
#include "exam/fixtures.h"
#include "exam/corrections.h"
#include "packs/content.h"
#include "sync/sync.h"
#include "sync/check_in_fixture.h"
#include "util/log.h"

namespace zelto::exam {
namespace {

using testing::error_text;
using Json = nlohmann::json;

// The odd spacing and the small "c." are deliberate input: they show which labels are cut from
// options, how the correct letter is read and that blank texts count as absent.
cloud::CorrectionDto objective(std::optional<std::string> user, bool right) {
  return {.id = "o1", .question = "Q", .options = {"A. one", " B) two ", "c. three"}, .correct_answer = " B",
          .user_answer = std::move(user), .is_correct = right, .explanation = "  ", .exam_subject = "English",
          .image_url = " ", .question_type = "obj"};
}

// Has both a model answer and an explanation, so a test can tell which of the two the result uses.
cloud::CorrectionDto theory(std::optional<std::string> user, std::optional<double> score, bool right) {
  return {.id = "t1", .question = "Explain", .correct_answer = "Model", .user_answer = std::move(user),
          .is_correct = right, .explanation = "Why", .exam_subject = "English", .question_type = "theory",
          .score = score, .reason = "Fine"};
}

TEST(CorrectionsFromServer, StatusFollowsTheAnswerKindAndScore) {
  struct Case {
    cloud::CorrectionDto dto;
    std::string status;
  };
  // A missing or blank answer wins over everything else, even a score or a right mark. An
  // objective answer then follows is_correct alone. A theory answer without a score is waiting
  // even if marked right; with a score it is correct when right, and otherwise marked, as with
  // score 0.
  const std::vector<Case> cases = {
      {objective(std::nullopt, true), "unanswered"}, {objective(" ", true), "unanswered"},
      {objective("B", true), "correct"},             {objective("b", false), "incorrect"},
      {theory(std::nullopt, 3, true), "unanswered"}, {theory("text", std::nullopt, true), "waiting"},
      {theory("text", 3, true), "correct"},           {theory("text", 0, false), "marked"},
  };
  for (const auto& c : cases) EXPECT_EQ(corrections_from_server({c.dto})[0].status, c.status);
}

TEST(CorrectionsFromServer, ObjectiveAndTheoryFillDifferentMembers) {
  const auto obj = corrections_from_server({objective("b", false)})[0];
  EXPECT_EQ(obj.kind, "obj");
  // A capital letter with a dot or bracket is cut off and the rest trimmed, so " B) two " becomes
  // "two"; "c. three" keeps its small letter.
  EXPECT_EQ(obj.options, (std::vector<std::string>{"one", "two", "c. three"}));
  // The correct answer " B" is trimmed and turned into the index 1.
  EXPECT_EQ(obj.answer, 1);
  EXPECT_EQ(obj.user_answer, std::nullopt);  // only capitals are letters here
  EXPECT_EQ(obj.explanation, std::nullopt);
  EXPECT_EQ(obj.image_url, std::nullopt);
  EXPECT_EQ(obj.typed, std::nullopt);

  const auto written = corrections_from_server({theory(std::nullopt, std::nullopt, false)})[0];
  EXPECT_EQ(written.kind, "theory");
  // An unanswered theory question has an empty typed text, whereas an objective one has no typed
  // value at all.
  EXPECT_EQ(written.typed, "");
  // For theory the model answer takes the place of the explanation; the service's explanation is
  // used only when the model is blank, as in the last case here.
  EXPECT_EQ(written.explanation, "Model");
  EXPECT_EQ(written.answer, std::nullopt);
  EXPECT_EQ(written.reason, "Fine");
  auto no_model = theory("t", 1, true);
  no_model.correct_answer = " ";
  EXPECT_EQ(corrections_from_server({no_model})[0].explanation, "Why");
}

TEST(RemoteSessionView, IsASubmittedViewWithoutCorrectionsAndSaturatedDuration) {
  RemoteExam exam{.id = "r1", .at = "2025-03-01T10:00:00+00:00", .exam = ExamKind::Waec, .year = "2024",
                  .subjects = {{"English", 60, 20, 30}}, .total = 60, .out_of = 100, .minutes = 45,
                  .theory_pending = 2, .origin = "web"};
  const auto view = remote_session_view(exam, {"ada", "Ada Obi"});
  // 45 minutes times 60 gives 2700 seconds. The remote exam has no theory flag of its own here:
  // theory parts still pending, 2 in this case, make with_theory true.
  EXPECT_EQ(view.duration_sec, 2700);
  EXPECT_TRUE(view.config.with_theory);
  EXPECT_EQ(view.config.subjects, std::vector<std::string>{"English"});
  EXPECT_EQ(view.status, "submitted");
  EXPECT_EQ(view.submitted_at, exam.at);
  EXPECT_TRUE(view.corrections_need_internet);
  // The order of the numbers differs between the two types: score, right, total on the remote side
  // becomes right, total, score here.
  EXPECT_EQ(view.result->by_subject, (std::vector<SubjectScore>{{"English", 20, 30, 60}}));
  EXPECT_EQ(view.username, "ada");
  // Half the largest value times 60 does not fit in 64 bits, so the duration must stop at the
  // maximum instead of wrapping round.
  exam.minutes = std::numeric_limits<std::int64_t>::max() / 2;
  exam.theory_pending = 0;
  EXPECT_EQ(remote_session_view(exam, {}).duration_sec, std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(remote_session_view(exam, {}).config.with_theory);
}

class ResultDetails : public zelto::testing::CheckInTest {
 protected:
  // A personal check-in stores the account's remote result "r1"; its corrections are seeded.
  void SetUp() override {
    CheckInTest::SetUp();
    // A skip inside the base SetUp only leaves that function, so without this check the lines
    // below would run on a fixture that was not set up.
    if (IsSkipped()) return;
    sign_in_personal();
    // In nlohmann::json braces a list of name and value pairs becomes an object; the extra pair of
    // braces around the exam, its subject and its question makes each an array of one.
    fake->control_post("seed", {
        {"remoteExams", {{{"id", "r1"}, {"at", "2025-03-01T10:00:00+00:00"}, {"exam", "jamb"}, {"year", nullptr},
                          {"subjects", {{{"name", "English"}, {"score", 60}, {"right", 20}, {"total", 30}}}},
                          {"total", 60}, {"outOf", 400}, {"minutes", 45}, {"correct", 20}, {"wrong", 5},
                          {"unanswered", 5}, {"theoryPending", 0}, {"origin", "web"}}}},
        {"corrections", {{"r1", {{"questions", {{{"id", "q1"}, {"question", "Q?"}, {"options", {"A. yes", "B. no"}},
                                                  {"correctAnswer", "A"}, {"userAnswer", "B"}, {"isCorrect", false},
                                                  {"examSubject", "English"}}}}}}}},
    });
    run(sync::check_in(*app));
  }

  SessionView details(const std::string& id) { return run(result_with_corrections(*app, id)); }
  // Counts the requests the fake service has received so far in the test, so the expected numbers
  // are running totals.
  std::size_t correction_requests() { return fake->control_get("requests?operation=getExamCorrections").size(); }
};

TEST_F(ResultDetails, RemoteResultGetsTheServicesCorrectionsOnlyWhenOnlineAndSignedIn) {
  // The check-in in SetUp already stored the result, so totals, duration and name are available
  // offline; just the corrections are missing.
  app->online = false;
  auto offline = details("r1");
  EXPECT_TRUE(offline.corrections_need_internet);
  EXPECT_EQ(offline.result->corrections, std::vector<Correction>{});
  EXPECT_EQ(offline.result->out_of, 400);
  EXPECT_EQ(offline.duration_sec, 2700);
  EXPECT_EQ(offline.display_name, "Ada Obi");
  EXPECT_EQ(offline.config.year, std::nullopt);
  EXPECT_EQ(correction_requests(), 0u);

  app->online = true;
  const auto online = details("r1");
  EXPECT_FALSE(online.corrections_need_internet);
  ASSERT_EQ(online.result->corrections.size(), 1u);
  EXPECT_EQ(online.result->corrections[0].status, "incorrect");
  EXPECT_EQ(online.result->corrections[0].options, (std::vector<std::string>{"yes", "no"}));
  // Nothing is kept: each call asks again.
  details("r1");
  EXPECT_EQ(correction_requests(), 2u);

  // Being online is not enough: without a token no request goes out, the total stays at 2 and the
  // view is the same kind as offline.
  hold_token(std::nullopt);
  EXPECT_TRUE(details("r1").corrections_need_internet);
  EXPECT_EQ(correction_requests(), 2u);
  expect_no_failures();
}

TEST_F(ResultDetails, FailedFetchIsLoggedAndGivesTheOfflineView) {
  // Takes the offline view as the yardstick and goes back online before the failures are scripted.
  // The log capture starts after it, so it holds lines from the failing calls alone.
  const auto offline = [&] {
    app->online = false;
    auto view = details("r1");
    app->online = true;
    return view;
  }();
  log::CaptureSink sink;
  for (const auto* code : {"NOT_FOUND", "UNAUTHENTICATED"}) {
    fake->control_post("script", {{"operation", "getExamCorrections"},
                                  {"action", {{"type", "error"}, {"code", code}, {"message", "Gone."}}}});
    const auto view = details("r1");
    EXPECT_TRUE(view.corrections_need_internet);
    EXPECT_EQ(view.result, offline.result);
  }
  // Even the UNAUTHENTICATED reply leaves the stored token in place: a failed look at corrections
  // does not sign the account out.
  EXPECT_EQ(token(), "t1");
  std::vector<std::string> lines;
  for (const auto& r : sink.records()) lines.push_back(r.target + ": " + r.message);
  EXPECT_EQ(lines, (std::vector<std::string>{"zelto_core::exam: corrections for r1: Gone.",
                                             "zelto_core::exam: corrections for r1: Gone."}));
}

TEST_F(ResultDetails, LocalSessionIsAnsweredFromItsRowWithLocalPictures) {
  const std::string picture = "https://img.example/cell.png";
  auto questions = testing::make_questions("English", {{.year = "2019", .count = 2}});
  questions[0].image_url = picture;
  questions[1].image_url = "https://img.example/none.png";
  const auto started = run(testing::start_desktop_jamb(*app, "English", questions));
  run(submit_session(*app, started.id, false));
  // A remote result under the same id is not the one shown.
  exec("INSERT INTO RemoteExam (id, at, json, updatedAt) SELECT '" + started.id +
       "', at, json, updatedAt FROM RemoteExam WHERE id = 'r1'");
  // The insert copies the row of r1 and would add nothing, without an error, if that row were
  // absent; the count proves that the clash of ids exists.
  ASSERT_EQ(count("RemoteExam"), 2);
  std::filesystem::create_directories(app->pictures_dir);
  std::ofstream(app->pictures_dir / packs::image_file_name(picture)) << "png";

  app->online = true;
  const auto view = details(started.id);
  ASSERT_TRUE(view.result);
  // Keyed by question id because the draw may have changed the order of the questions.
  std::map<std::string, std::optional<std::string>> pictures;
  for (const auto& c : view.result->corrections) pictures[c.question_id] = c.image_url;
  // Only q0 has a file in the pictures folder, so only its address becomes local; q1 keeps the
  // remote one.
  EXPECT_EQ(pictures["q0"], "/assets/" + packs::image_file_name(picture));
  EXPECT_EQ(pictures["q1"], "https://img.example/none.png");
  EXPECT_FALSE(view.corrections_need_internet);
  // The computer is online and signed in, so a request was possible; zero shows that the local row
  // was enough.
  EXPECT_EQ(correction_requests(), 0u);
  EXPECT_EQ(error_text([&] { details("nothing"); }), "Exam not found.");
}

}  // namespace
}  // namespace zelto::exam

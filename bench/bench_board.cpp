// A competition board of 500 finished attempts, each with a marked 180-question result, against
// reading those 500 rows' resultJson text through the read pool. Prints the times and the line
// "ratio board_vs_row_read R" (the board polled again, as learners' phones do every 15 s).

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/record.h"
#include "bench_support.h"
#include "competition/competition.h"
#include "competition/board.h"
#include "db/mod.h"
#include "db/repo_competitions.h"
#include "db/repo_sessions.h"
#include "exam/mark.h"
#include "exam/paper.h"
#include "exam/view.h"
#include "util/async.h"
#include "util/clock.h"
#include "util/random.h"

namespace {

namespace asio = boost::asio;
using namespace zelto;
using Clock = std::chrono::steady_clock;
using bench::median;

constexpr int kAttempts = 500;
constexpr int kQuestions = 180;
// An odd count gives median a true middle: of 15 sorted values it returns index 7, with seven on
// either side.
constexpr int kRounds = 15;
constexpr const char* kCompetitionId = "c0ffee00-0000-4000-8000-000000000001";

// Adding 100000 keeps the ids equally long and makes text order follow number order: q 7 ends in
// 100007 and q 179 in 100179.
std::string question_id(int q) { return "jamb:Physics:question-" + std::to_string(100000 + q); }

// A result as marking writes it, different for every attempt.
std::string result_for(int attempt) {
  exam::ResultView result;
  result.by_subject = {{"Physics", attempt % kQuestions, kQuestions, (attempt % kQuestions) * 2}};
  for (int q = 0; q < kQuestions; ++q) {
    exam::Correction c;
    c.question_id = question_id(q);
    c.subject = "Physics";
    c.kind = "obj";
    c.text =
        "A body of mass 2 kg moves with a speed of 3 m/s. What is its kinetic energy, and "
        "which of the statements below about its momentum holds? (" +
        std::to_string(q) + ")";
    c.options = {"9 J and 6 kg m/s", "18 J and 6 kg m/s", "9 J and 3 kg m/s", "6 J and 9 kg m/s"};
    c.answer = 0;
    c.explanation =
        "Kinetic energy is half the mass times the square of the speed; momentum is "
        "the mass times the speed.";
    // The choice shifts by one from attempt to attempt, so neighbouring attempts store different
    // corrections. Option 0 is correct, which makes q 3 the first correct one for attempt 1.
    c.user_answer = (attempt + q) % 4;
    c.status = c.user_answer == c.answer ? "correct" : "incorrect";
    result.corrections.push_back(std::move(c));
  }
  // The totals follow from the attempt number alone. Since 7 and 400 share no factor, attempts 0
  // to 399 get 400 different totals; then they repeat, so attempts 0 and 400 tie at 0.
  result.total = (attempt * 7) % 400;
  result.out_of = 400;
  result.correct = attempt % kQuestions;
  result.wrong = kQuestions - result.correct;
  return exam::write_result(result);
}

crypto::Keys bench_keys() {
  std::array<std::uint8_t, crypto::kKeyBytes> bytes{};
  bytes.fill(3);
  return crypto::Keys(crypto::Key(bytes), crypto::Key(bytes));
}

// Writes one competition and its 500 submitted sessions, waiting for each insert, and returns the
// competition that board is later asked about.
competition::Competition seed(App& app, util::Runtime& rt) {
  competition::Competition c;
  c.id = kCompetitionId;
  c.name = "Bench";
  c.subjects = {"Physics"};
  c.questions = kQuestions;
  c.duration_sec = 1800;
  // Must agree with the text "ended" passed to insert_competition below, which is written
  // separately from this value.
  c.status = competition::CompetitionStatus::Ended;
  c.created_at = "2027-01-15T08:00:00.000Z";
  std::vector<std::string> ids;
  for (int q = 0; q < kQuestions; ++q) ids.push_back(question_id(q));
  rt.run_sync(repo::insert_competition(app.db, c.id, "ended", c.created_at,
                                       competition::write_competition(c),
                                       exam::write_question_ids(ids)));
  // One config text serves all the attempts. read_result_texts finds the sessions by the
  // competitionId inside it, so without that id the row check in main would fail.
  const std::string config = exam::write_config(competition::attempt_config(c));
  for (int a = 0; a < kAttempts; ++a) {
    repo::SessionRow row;
    row.id = "session-" + std::to_string(a);
    row.surface = "learn";
    row.seat_id = "seat-" + std::to_string(a);
    row.username = "learner" + std::to_string(a);
    row.display_name = "Learner " + std::to_string(a);
    row.config_json = config;
    std::vector<std::string> own = ids;
    // Gives each learner a question order that starts elsewhere: attempt 181 begins at question 1.
    // The remainder keeps the middle iterator inside the vector.
    std::rotate(own.begin(), own.begin() + a % kQuestions, own.end());
    row.question_ids_json = exam::write_question_ids(own);
    exam::AnswerMap answers;
    // Leaves 0 to 19 questions unanswered, so attempt 19 stores 161 answers. The options follow
    // the same formula as user_answer in result_for.
    for (int q = 0; q < kQuestions - a % 20; ++q) answers[question_id(q)] = (a + q) % 4;
    row.answers_json = exam::write_answers(answers);
    row.typed_json = "{}";
    row.started_at = "2027-01-15T09:00:00.000Z";
    row.duration_sec = 1800;
    // Runs from 600 s to 1348.5 s for attempt 499, which stays within the 1800 s duration.
    row.time_used_sec = 600 + a * 1.5;
    row.status = "submitted";
    row.submitted_at = "2027-01-15T09:30:00.000Z";
    row.result_json = result_for(a);
    rt.run_sync(repo::insert_session(app.db, std::move(row)));
  }
  return c;
}

// Fetches the texts without parsing them, so the reference holds only the cost of the query, the
// copies and the trip through the read pool.
asio::awaitable<std::size_t> read_result_texts(const db::Db& db) {
  auto work = [](db::Connection& conn) {
    auto stmt = conn.prepare(
        "SELECT resultJson FROM Session WHERE json_extract(configJson, '$.competitionId') = ?1");
    stmt.bind(1, kCompetitionId);
    std::vector<std::string> texts;
    while (stmt.step()) texts.push_back(stmt.text(0));
    return texts;
  };
  const auto texts = co_await db::read(db, std::move(work));
  co_return texts.size();
}

template <class F>
double seconds(F body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const bench::BenchFolder folder;
  const std::filesystem::path& dir = folder.path();
  {
    // The inner block destroys the App, then the runtime, before the folder outside it is removed.
    util::Runtime rt;
    App app(db::open_store((dir / "zelto.db").string(), rt.blocking()), "bench", dir, "bench",
            bench_keys(), 0, util::system_clock(), util::os_random());
    const competition::Competition c = seed(app, rt);
    const std::vector<learner::SeatView> seats;

    std::size_t rows = 0;
    competition::Leaderboard board;
    // Timed once and before the loop, because only the first board call can be cold.
    const double cold = seconds([&] { board = rt.run_sync(competition::board(app, c, seats)); });
    std::vector<double> reads, boards;
    for (int round = 0; round < kRounds; ++round) {
      // Reads and boards alternate within a round, so a machine that slows down affects both
      // medians alike.
      reads.push_back(seconds([&] { rows = rt.run_sync(read_result_texts(app.db)); }));
      boards.push_back(seconds([&] { board = rt.run_sync(competition::board(app, c, seats)); }));
    }
    // Stops before any ratio is printed if the last round did not cover all 500 attempts, as a
    // board over fewer rows would look faster than it is.
    if (rows != kAttempts || board.rows.size() != kAttempts || board.done != kAttempts) {
      std::fprintf(stderr, "unexpected rows: %zu read, %zu on the board\n", rows,
                   board.rows.size());
      return 1;
    }
    const double read = median(reads);
    const double warm = median(boards);
    std::printf("result_text_read_ms %.2f\n", read * 1000);
    std::printf("board_first_ms %.2f\n", cold * 1000);
    std::printf("board_again_ms %.2f\n", warm * 1000);
    std::printf("ratio board_first_vs_row_read %.3f\n", cold / read);
    // Below 1 the board is cheaper than the bare read: 2 ms against 4 ms prints 0.500.
    std::printf("ratio board_vs_row_read %.3f\n", warm / read);
  }
  return 0;
}

/*
 * Builds the competition cards a learner polls, and opens or resumes the learner's single attempt.
 * Both paths parse the stored record with read_competition, test it with is_eligible, and look up
 * the learner's seat among the competition's stored sessions to tell what has been written.
 * Ranking is worked out afresh from those sessions on each card request. The attempt path holds
 * the competition lock from its first store read until its view is ready.
 */
#include "competition/learner.h"

#include <algorithm>
#include <span>

#include "db/repo_competitions.h"
#include "db/repo_sessions.h"
#include "exam/exam.h"
#include "exam/draw.h"
#include "exam/paper.h"
#include "util/error.h"
#include "util/time.h"

namespace zelto::competition {

namespace {

// The pointer leads into rows, so it holds only while that vector is neither reordered nor
// resized; null means the seat has no session here.
const LeaderboardRow* row_of_seat(const std::vector<LeaderboardRow>& rows,
                                  const std::string& seat_id) {
  for (const LeaderboardRow& row : rows) {
    if (row.seat_id == seat_id) return &row;
  }
  return nullptr;
}

// An ended competition stays listed while its end is not older than the cut-off; row stamps have
// one width, so text order is time order.
bool still_shown(const Competition& competition, const std::string& cutoff) {
  return competition.ended_at && *competition.ended_at >= cutoff;
}

// Each maximal run of one subject is shuffled in place; the runs keep their order.
void shuffle_within_subjects(std::vector<const exam::OpenQuestion*>& paper,
                             util::RandomSource& random) {
  std::size_t begin = 0;
  // For subjects A A B B B the shuffled spans are [0, 2) and [2, 5). end starts one past begin, so
  // every pass moves forward, and an empty paper skips the loop.
  while (begin < paper.size()) {
    std::size_t end = begin + 1;
    while (end < paper.size() && paper[end]->subject == paper[begin]->subject) ++end;
    exam::shuffle(std::span(paper).subspan(begin, end - begin), random);
    begin = end;
  }
}

}  // namespace

asio::awaitable<std::vector<CompetitionCard>> learner_cards(App& app,
                                                            const server::LearnerAuth& learner) {
  // Taken once, so that every competition in the list is judged against the same moment.
  const std::string cutoff = util::row_stamp(app.clock.now() - kEndedShownFor);
  const auto stored = co_await repo::list_competitions(app.db);
  const auto view = learner.view();
  std::vector<CompetitionCard> cards;
  for (const repo::CompetitionRow& row : stored) {
    Competition competition = read_competition(row.json);
    if (competition.status == CompetitionStatus::Ready) continue;
    if (!is_eligible(competition.classes, view)) continue;
    const bool ended = competition.status == CompetitionStatus::Ended;
    // The status, class and age checks need only the record, so they come before the two store
    // reads made for each remaining competition.
    if (ended && !still_shown(competition, cutoff)) continue;

    // Only the seats that wrote this competition: phones poll this list, and a centre has
    // hundreds of seats.
    const SeatClasses classes = co_await repo::competition_seat_classes(app.db, competition.id);
    auto rows =
        board_rows(co_await repo::competition_sessions(app.db, competition.id), app.live, classes);
    rank_rows(rows);
    // Looked up after ranking, because reordering rows would leave the pointer on another seat's
    // row.
    const LeaderboardRow* mine = row_of_seat(rows, learner.seat().id);
    // Without a row, an open competition still gives a "start" card, but an ended one is dropped.
    if (ended && !mine) continue;

    CompetitionCard card;
    card.state = !mine ? "start" : mine->writing ? "writing" : "done";
    if (mine) card.session_id = mine->session_id;
    // While the attempt is being written the card carries only its session id; the learner's row
    // is held back until it is finished.
    if (mine && !mine->writing) card.mine = *mine;
    card.done =
        std::count_if(rows.begin(), rows.end(), [](const LeaderboardRow& r) { return !r.writing; });
    if (ended) card.top = finished_rows(rows, kTopRows);
    card.competition = std::move(competition);
    cards.push_back(std::move(card));
  }
  co_return cards;
}

asio::awaitable<exam::SessionView> start_attempt(App& app, const server::LearnerAuth& learner,
                                                 std::string competition_id) {
  // Held to the end on every path, so no two attempt starts interleave.
  auto guard = co_await app.competition_lock.lock();
  auto stored = co_await repo::get_competition(app.db, competition_id);
  if (!stored) throw Error(std::string(kNotHere));
  const Competition competition = read_competition(stored->json);
  const auto paper_ids = exam::read_question_ids(stored->question_ids_json);
  // Status and class are checked before the sessions, so an attempt in progress cannot be resumed
  // here once the competition has ended.
  switch (competition.status) {
    case CompetitionStatus::Open:
      if (!is_eligible(competition.classes, learner.view())) {
        throw Error(std::string(kNotForYourClass));
      }
      break;
    case CompetitionStatus::Ready:
      throw Error(std::string(kNotStartedYet));
    case CompetitionStatus::Ended:
      throw Error(std::string(kHasEnded));
  }

  // Read under the lock: two requests from one seat cannot both find no session and each open an
  // attempt.
  const auto sessions = co_await repo::competition_sessions(app.db, competition.id);
  for (const repo::SessionRow& session : sessions) {
    if (session.seat_id != learner.seat().id) continue;
    if (session.status != exam::kInProgress) throw Error(std::string(kWrittenOnce));
    // The timer is given the seconds already used, so resuming does not hand the learner a fresh
    // allowance.
    state::start_timer(app.live, session.id, session.time_used_sec);
    co_return co_await exam::session_view(app, session);
  }

  exam::ExamConfig config = attempt_config(competition);
  exam::Paper paper = co_await exam::questions_by_id(app, config, paper_ids);
  // With 40 ids and 39 questions found, the start is refused before any session exists, so nobody
  // gets a shorter paper than the others.
  if (paper.questions.size() < paper_ids.size()) throw Error(std::string(kQuestionsMissing));
  shuffle_within_subjects(paper.questions, app.random);
  co_return co_await exam::start_session(app, std::move(config), std::move(paper), "learn",
                                         server::session_holder(learner));
}

}  // namespace zelto::competition

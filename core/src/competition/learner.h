#pragma once
// Competitions as a signed-in learner sees them: one card per competition meant for them, and
// the start (or resumption) of their one attempt. The learner server calls these behind its
// guard and turns failures into its replies.
// Thread contract: callable from any task; attempt starts are taken one at a time under the
// App's competition lock, held across their store waits; the card list takes no lock.
// Lifetime: the App must outlive every await.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/record.h"
#include "competition/competition.h"
#include "competition/board.h"
#include "exam/view.h"
#include "server/learner_auth.h"
#include "util/json.h"

namespace zelto::competition {

// How long an ended competition stays on the cards of the learners who wrote it.
inline constexpr std::chrono::seconds kEndedShownFor{604800};
inline constexpr std::size_t kTopRows = 10;

inline constexpr std::string_view kNotForYourClass = "This competition is not for your class.";
inline constexpr std::string_view kNotStartedYet = "This competition has not started yet.";
inline constexpr std::string_view kHasEnded = "This competition has ended.";
inline constexpr std::string_view kWrittenOnce =
    "You have already written this competition. Each student writes it once.";
inline constexpr std::string_view kQuestionsMissing =
    "Some of this competition's questions are no longer on this computer. Ask your centre to "
    "download them again.";

struct CompetitionCard {
  Competition competition;
  std::string state;  // "start", "writing" or "done"
  std::optional<std::string> session_id;
  std::optional<LeaderboardRow> mine;  // only once the attempt is finished
  std::int64_t done = 0;
  std::vector<LeaderboardRow> top;  // only once the competition has ended

  bool operator==(const CompetitionCard&) const = default;
};
ZELTO_JSON_RECORD(CompetitionCard, competition, state, (session_id, json::key("sessionId")), mine,
                  done, top)

// Newest competition first: open ones the learner may write, and ended ones they wrote, for
// seven days after the end.
asio::awaitable<std::vector<CompetitionCard>> learner_cards(App& app,
                                                            const server::LearnerAuth& learner);

// The learner's attempt: resumed when it is in progress, else started with the competition's
// paper, each subject's questions in an order of the learner's own.
asio::awaitable<exam::SessionView> start_attempt(App& app, const server::LearnerAuth& learner,
                                                 std::string competition_id);

}  // namespace zelto::competition

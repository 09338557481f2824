#pragma once
// Centre competitions: the record with its paper drawn once, its life cycle (made, started,
// ended, deleted) and who may write it.
// Thread contract: the operations run on any task of the runtime and share nothing but the App;
// status changes are guarded in the store, so overlapping ones never move a competition
// backwards. Lifetime: the App must outlive every await.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/record.h"
#include "exam/config.h"
#include "seat_view.h"
#include "util/json.h"

namespace zelto::competition {

namespace asio = boost::asio;

inline constexpr std::size_t kNameMaxChars = 80;

inline constexpr std::string_view kNameMissing = "Give the competition a name.";
inline constexpr std::string_view kJambOrWaec = "A competition is JAMB or WAEC.";
inline constexpr std::string_view kNotHere = "That competition is not on this computer.";
inline constexpr std::string_view kAlreadyStarted = "This competition has already started.";
inline constexpr std::string_view kKeepsResults =
    "A competition that has started keeps its results, so it can't be deleted.";
inline constexpr std::string_view kChangedMeanwhile =
    "This competition changed while it was being saved. Try again.";

enum class CompetitionStatus { Ready, Open, Ended };
ZELTO_JSON_ENUM(CompetitionStatus, (Ready, "ready"), (Open, "open"), (Ended, "ended"))

struct Competition {
  std::string id;
  std::string name;
  exam::ExamKind exam = exam::ExamKind::Jamb;
  std::vector<std::string> subjects;
  std::optional<std::string> year;
  std::vector<std::string> classes;  // empty admits every class
  std::int64_t questions = 0;
  std::int64_t duration_sec = 0;
  CompetitionStatus status = CompetitionStatus::Ready;
  std::string created_at;  // row stamps, so text order is time order
  std::optional<std::string> started_at;
  std::optional<std::string> ended_at;

  bool operator==(const Competition&) const = default;
};
ZELTO_JSON_RECORD(Competition, id, name, exam, (subjects, json::required), year, classes, questions,
                  (duration_sec, json::key("durationSec")), status,
                  (created_at, json::key("createdAt")), (started_at, json::key("startedAt")),
                  (ended_at, json::key("endedAt")))

// What the desktop sends to make one.
struct NewCompetition {
  std::string name;
  exam::ExamKind exam = exam::ExamKind::Jamb;
  std::vector<std::string> subjects;
  std::optional<std::string> year;
  std::vector<std::string> classes;
};
ZELTO_JSON_RECORD(NewCompetition, name, exam, (subjects, json::required), year, classes)

struct Loaded {
  Competition competition;
  std::vector<std::string> paper;  // question ids in drawn order
};

// Compact JSON in field order; strict reading (the reader's text on failure).
std::string write_competition(const Competition& competition);
Competition read_competition(std::string_view text);

// The exam configuration of an attempt: surface "learn", the competition's exam, subjects and
// year, no theory, and its id and name.
exam::ExamConfig attempt_config(const Competition& competition);

// Who may write it: a seat with an owner, and either no classes or one equal to the owner's
// class, both trimmed, A-Z without regard to case.
bool is_eligible(const std::vector<std::string>& classes, const learner::SeatView& seat);

asio::awaitable<Competition> create(App& app, NewCompetition input);
// "ready" to "open"; anything else fails with kAlreadyStarted.
asio::awaitable<Competition> start(App& app, std::string id);
// "ready" or "open" to "ended"; an ended competition comes back unchanged.
asio::awaitable<Competition> end(App& app, std::string id);
// Only while "ready"; otherwise (or for an unknown id) fails with kKeepsResults.
asio::awaitable<void> delete_competition(App& app, std::string id);
asio::awaitable<Loaded> load(App& app, std::string id);
// Writes the record's status and json only while the stored status is still `from`; false when
// no row matched (the competition changed or went meanwhile) and nothing was written.
[[nodiscard]] asio::awaitable<bool> save_status(App& app, const Competition& updated,
                                                CompetitionStatus from);

}  // namespace zelto::competition

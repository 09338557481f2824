#pragma once
// The learner-facing record of a seat, built from its store row, and the seat's pending
// name-spelling request in its stored JSON form.
// Thread contract: pure functions of their inputs; no shared state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/repo_seats.h"
#include "util/json.h"

namespace zelto::learner {

struct SeatOwner {
  std::string full_name;
  std::string username;
  std::optional<std::string> class_name;
  std::string assigned_at;
  std::string assigned_by;
  std::string student_id;

  bool operator==(const SeatOwner&) const = default;
};
ZELTO_JSON_RECORD(SeatOwner, (full_name, json::key("fullName")), username,
                  (class_name, json::key("className")), (assigned_at, json::key("assignedAt")),
                  (assigned_by, json::key("assignedBy")), (student_id, json::key("studentId")))

struct SpellingRequest {
  std::string new_name;
  std::string status;

  bool operator==(const SpellingRequest&) const = default;
};
ZELTO_JSON_RECORD(SpellingRequest, (new_name, json::key("newName")), status)

struct SeatView {
  std::string id;
  std::int64_t number = 0;
  std::optional<SeatOwner> owner;
  std::optional<std::string> left_at;
  std::optional<std::string> last_practice_at;
  std::int64_t practices = 0;
  std::optional<SpellingRequest> spelling_request;
  bool pin_set = false;
  std::optional<std::string> pin_locked_until;

  bool operator==(const SeatView&) const = default;
};
// Every member is always written, absent ones as null. json::to_text gives the declared order
// (the desktop's form); json::to_value gives keys in ascending byte order (the learner API's).
ZELTO_JSON_RECORD(SeatView, id, number, owner, (left_at, json::key("leftAt")),
                  (last_practice_at, json::key("lastPracticeAt")), practices,
                  (spelling_request, json::key("spellingRequest")), (pin_set, json::key("pinSet")),
                  (pin_locked_until, json::key("pinLockedUntil")))

// Never fails: absent holder texts become "", an unreadable spelling request becomes none.
// Without statistics the view has 0 practices and no last practice.
SeatView seat_view(const repo::SeatRow& row, const repo::SeatPractice* stats = nullptr);

// One view per row, in the rows' order, each with its seat's statistics when it has any.
std::vector<SeatView> seat_views(const std::vector<repo::SeatRow>& rows,
                                 const repo::SeatPracticeStats& stats);

// The stored form of a request: compact {"newName":...,"status":...}.
std::string spelling_json(const SpellingRequest& request);
// The request in `text`, or none when it does not read as one.
std::optional<SpellingRequest> read_spelling_request(std::string_view text);

}  // namespace zelto::learner

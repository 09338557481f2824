/*
 * Builds the learner's record of a seat from its store row and joins in the practice statistics
 * found under the same seat id. The batch form does the lookup and calls the single form for each
 * row, which also decodes the stored spelling request from its JSON text.
 */
#include "seat_view.h"

namespace zelto::learner {

SeatView seat_view(const repo::SeatRow& row, const repo::SeatPractice* stats) {
  SeatView view;
  view.id = row.id;
  view.number = row.number;
  // The username alone decides whether there is an owner: a row with a full name but no username
  // gives none, and its other holder fields are left out.
  if (row.username) {
    view.owner = SeatOwner{row.full_name.value_or(""),
                           *row.username,
                           row.class_name,
                           row.assigned_at.value_or(""),
                           row.assigned_by.value_or(""),
                           row.student_id.value_or("")};
  }
  view.left_at = row.left_at;
  if (stats) {
    view.practices = stats->sessions;
    view.last_practice_at = stats->last_practice;
  }
  if (row.spelling_json) view.spelling_request = read_spelling_request(*row.spelling_json);
  // Only the presence of a hash is passed on, never its text.
  view.pin_set = row.pin_hash.has_value();
  view.pin_locked_until = row.pin_locked_until;
  return view;
}

std::vector<SeatView> seat_views(const std::vector<repo::SeatRow>& rows,
                                 const repo::SeatPracticeStats& stats) {
  std::vector<SeatView> views;
  views.reserve(rows.size());
  for (const auto& row : rows) {
    auto found = stats.find(row.id);
    views.push_back(seat_view(row, found == stats.end() ? nullptr : &found->second));
  }
  return views;
}

std::string spelling_json(const SpellingRequest& request) { return json::to_text(request); }

std::optional<SpellingRequest> read_spelling_request(std::string_view text) {
  try {
    return json::from_text<SpellingRequest>(text);
  } catch (const json::DecodeError&) {
    // A request the store cannot read is shown as none; the next check-in rewrites it.
    return std::nullopt;
  }
}

}  // namespace zelto::learner

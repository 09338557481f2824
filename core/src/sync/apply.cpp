// Applying the check-in's answer: each step awaited before the next, so a failure leaves the
// earlier steps' writes in place and nothing after it.
#include <algorithm>

#include "db/repo.h"
#include "exam/history.h"
#include "exam/theory.h"
#include "seat_view.h"
#include "state.h"
#include "sync/sync.h"
#include "usage.h"
#include "util/json.h"
#include "util/log.h"
#include "util/time.h"

namespace zelto::sync {

std::vector<repo::CatalogueEntry> catalogue_entries(const std::vector<cloud::PackInfoDto>& packs) {
  std::vector<repo::CatalogueEntry> out;
  out.reserve(packs.size());
  for (const auto& p : packs) {
    // Filled by position, so the order here must match the order of CatalogueEntry's fields.
    out.push_back({p.pack_id, p.exam, p.subject, p.version, p.questions, p.years, p.size_bytes});
  }
  return out;
}

namespace {

// Zero takes the "s" as well: "0 results", "1 result", "2 results".
std::string_view plural(std::int64_t count) { return count == 1 ? "" : "s"; }

// The seat part of the answer: the centre record, the seat mirror and the newly left seats.
asio::awaitable<std::int64_t> apply_centre(App& app, const cloud::CentreDto& centre) {
  co_await repo::set_json_setting(app.db, "centre", cloud::centre_stored_from_dto(centre));
  auto rows = seat_rows_from_dtos(centre.seats);
  // Counted before the rows are moved away below. Every seat in the answer counts, whether or not
  // it changed.
  const auto seats_updated = static_cast<std::int64_t>(rows.size());
  LeftAtById stored;
  // The stored seats must be read before mirror_seats writes the answer over them; afterwards the
  // old left_at values needed to tell a new departure from a known one could be gone.
  auto local = co_await repo::list_seats(app.db);
  for (auto& seat : local) stored.emplace(std::move(seat.id), std::move(seat.left_at));
  const auto newly_left = seats_in_set(rows, stored);
  co_await repo::mirror_seats(app.db, std::move(rows), app.clock);
  for (const auto& seat : newly_left) {
    // Runs after the mirror, so if that write throws, no learner has been signed out.
    state::end_seat_sign_ins(app.live, seat.first);
    co_await repo::note_activity(app.db, seat.second + " left this centre from their Zelto account. The seat is spent.",
                                 app.clock);
  }
  co_return seats_updated;
}

// Marks grouped per session in the answer's order; the session's last mark names its scores.
struct SessionMarks {
  std::vector<exam::TheoryMark> marks;
  exam::SubjectScores scores;
};

// Works in two passes: first group the marks by session, then apply each group with one call.
// Marks for s1, s2, s1 give the order [s1, s2], two marks for s1 and a return value of 2. The
// separate order list is needed because the unordered map does not keep the order of arrival.
asio::awaitable<std::int64_t> apply_marks(App& app, const std::vector<cloud::TheoryMarkDto>& theory_marks) {
  std::vector<std::string> order;
  std::unordered_map<std::string, SessionMarks> by_session;
  for (const auto& m : theory_marks) {
    // No structured bindings in coroutines: g++ 12 mishandles them in the frame.
    const auto inserted = by_session.try_emplace(m.client_session_id);
    if (inserted.second) order.push_back(m.client_session_id);
    SessionMarks& session = inserted.first->second;
    session.marks.push_back({m.question_id, m.score, m.reason, m.is_correct});
    // Each mark replaces the scores of the one before it, so an empty list on the session's last
    // mark leaves the session with no scores.
    session.scores.clear();
    for (const auto& s : m.subject_scores) session.scores.emplace_back(s.subject, s.score);
  }
  for (const auto& id : order) {
    auto& session = by_session.at(id);
    try {
      // Caught per session, so one that cannot be marked does not stop the others or the later
      // steps of the check-in. Moving out of the map is fine because each id stands in the order
      // list once.
      co_await exam::apply_theory_marks(app, id, std::move(session.marks), std::move(session.scores));
    } catch (const std::exception& e) {
      log::warn(log::target::kSync, "theory marks for {}: {}", id, e.what());
    }
  }
  // Counts sessions, not single marks, and includes those whose marks were only logged as failed.
  co_return static_cast<std::int64_t>(order.size());
}

}  // namespace

std::string serialize_check_in_report(const CheckInReport& report) {
  // Joined by hand: the values are all integers, so nothing needs escaping, and the keys keep this
  // order.
  return "{\"resultsSent\":" + std::to_string(report.results_sent) +
         ",\"theoryMarked\":" + std::to_string(report.theory_marked) +
         ",\"seatsUpdated\":" + std::to_string(report.seats_updated) +
         ",\"packsWithUpdates\":" + std::to_string(report.packs_with_updates) + "}";
}

// Builds a row from the service's view of a seat. The PIN hash, failure count and lock time are
// filled with empty values, not read from the seat, so they must not be taken for the seat's real
// PIN state. Without a spelling request the spelling stays null; a request without a name is
// written with an empty one.
repo::SeatRow seat_row_from_dto(const cloud::SeatDto& seat) {
  std::optional<std::string> spelling;
  if (seat.spelling_request) {
    spelling = learner::spelling_json(
        {seat.spelling_request->requested_name.value_or(""), seat.spelling_request->status});
  }
  return repo::SeatRow{
      .id = seat.id,
      .number = seat.number,
      .student_id = seat.student_id,
      .username = seat.username,
      .full_name = seat.full_name,
      .class_name = seat.class_name,
      .assigned_at = seat.assigned_at,
      .assigned_by = seat.assigned_by,
      .pin_hash = std::nullopt,
      .pin_fails = 0,
      .pin_locked_until = std::nullopt,
      .spelling_json = std::move(spelling),
      .left_at = seat.left_at,
  };
}

std::vector<repo::SeatRow> seat_rows_from_dtos(const std::vector<cloud::SeatDto>& seats) {
  std::vector<repo::SeatRow> out;
  out.reserve(seats.size());
  for (const auto& seat : seats) out.push_back(seat_row_from_dto(seat));
  return out;
}

std::vector<std::pair<std::string, std::string>> seats_in_set(const std::vector<repo::SeatRow>& rows,
                                                              const LeftAtById& stored) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : rows) {
    if (!row.left_at) continue;
    const auto found = stored.find(row.id);
    // Only the presence of a stored left_at matters, not its value, so a changed date is not
    // reported again. If all three rows have left_at, and A is stored with one, B without and C
    // not at all, the result is B and C.
    if (found != stored.end() && found->second) continue;
    out.emplace_back(row.id, row.full_name.value_or(""));
  }
  return out;
}

std::int64_t count_packs_with_updates(const std::vector<repo::PackRow>& packs) {
  return std::count_if(packs.begin(), packs.end(), [](const repo::PackRow& p) {
    // Tests for difference, not for newer: with version 3 installed, a latest version of 2 counts
    // just as 4 does. Packs never downloaded or with no known latest version are left out.
    return p.downloaded_at && p.latest_version && *p.latest_version != p.version;
  });
}

// No transaction spans the steps, so their order decides what survives a failure. The report is
// filled along the way and reaches the caller only if every step that can throw has passed.
asio::awaitable<CheckInReport> apply_check_in(App& app, const cloud::CheckInDto& answer) {
  CheckInReport report;
  // First, so that a failure in any later step still records that the service answered.
  co_await repo::set_setting(app.db, "lastCheckInAt", util::offset_time(app.clock.now()));
  if (answer.student) co_await repo::set_json_setting(app.db, "me", cloud::me_from_student(*answer.student));
  // An answer without a centre leaves the stored seats and sign-ins alone, and the report then
  // says 0 seats.
  if (answer.centre) report.seats_updated = co_await apply_centre(app, *answer.centre);

  // The service's acknowledgements are trusted as they come: a session it names is marked
  // uploaded even if this check-in did not send it (it was sent by an earlier, lost answer).
  for (const auto& ack : answer.results) {
    co_await repo::mark_uploaded(app.db, ack.client_session_id, ack.server_session_id, app.clock);
    ++report.results_sent;
  }
  // check_in has already capped this number at the last entry it sent. If the service names 50 and
  // 40 was the last sent, 40 is acknowledged; if nothing was sent, the cap gives 0 and the step is
  // skipped.
  if (answer.usage_ack_seq >= 1) co_await usage::ack(app.db, answer.usage_ack_seq);
  if (answer.kind == "personal") {
    auto rows = exam::remote_exam_rows(answer.other_results);
    if (!rows.empty()) co_await repo::store_remote_exams(app.db, std::move(rows), app.clock);
  }
  report.theory_marked = co_await apply_marks(app, answer.theory_marks);
  co_await repo::upsert_catalogue(app.db, catalogue_entries(answer.packs));
  // Listed after the catalogue is stored, so the count takes in the versions this answer brought.
  const auto packs = co_await repo::list_packs(app.db);
  report.packs_with_updates = count_packs_with_updates(packs);

  // Written last, so this line appears only when the steps before it did not throw. One result and
  // 30 seats read "Connected to Zelto: 1 result sent, 30 seats checked".
  co_await repo::note_activity(app.db,
                               "Connected to Zelto: " + std::to_string(report.results_sent) + " result" +
                                   std::string(plural(report.results_sent)) + " sent, " +
                                   std::to_string(report.seats_updated) + " seat" +
                                   std::string(plural(report.seats_updated)) + " checked",
                               app.clock);
  co_return report;
}

}  // namespace zelto::sync

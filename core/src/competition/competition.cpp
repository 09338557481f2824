/*
 * Carries a competition through its life: create checks the input, draws the questions and stores
 * them, start and end move the status forward, and delete_competition removes it. The store holds
 * the competition as JSON text with its status beside it, and save_status writes both together. A
 * status change names the status it expects to replace, so two callers acting at once cannot both
 * succeed from the same one.
 */
#include "competition/competition.h"

#include <fmt/format.h>

#include "db/repo_activity.h"
#include "db/repo_competitions.h"
#include "exam/exam.h"
#include "exam/draw.h"
#include "exam/paper.h"
#include "util/error.h"
#include "util/text.h"
#include "util/time.h"
#include "util/uuid.h"

namespace zelto::competition {

namespace {

// Used both when inserting and when comparing in save_status, so the two must go through the same
// text form.
std::string status_text(CompetitionStatus status) {
  return std::string(json::variant_text(status));
}

// A-Z folded to a-z, every other byte as it is.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // ASCII folding keeps the length, so texts of different sizes cannot match. Accented letters are
  // compared byte for byte, case included.
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string now_stamp(const App& app) { return util::row_stamp(app.clock.now()); }

}  // namespace

std::string write_competition(const Competition& competition) { return json::to_text(competition); }

Competition read_competition(std::string_view text) { return json::from_text<Competition>(text); }

// Copies from the competition, so its id, name, exam, subjects and year must be set first. Theory
// is switched off for competition attempts.
exam::ExamConfig attempt_config(const Competition& competition) {
  exam::ExamConfig config;
  config.surface = "learn";
  config.exam = competition.exam;
  config.subjects = competition.subjects;
  config.year = competition.year;
  config.with_theory = false;
  config.competition_id = competition.id;
  config.competition_name = competition.name;
  return config;
}

// An empty class list admits any seat with an owner, while a non-empty one shuts out owners
// without a class. Spaces around the names are ignored: " ss3 " matches "SS3".
bool is_eligible(const std::vector<std::string>& classes, const learner::SeatView& seat) {
  if (!seat.owner) return false;
  if (classes.empty()) return true;
  if (!seat.owner->class_name) return false;
  const std::string own = util::trim(*seat.owner->class_name);
  for (const std::string& allowed : classes) {
    if (equal_ignoring_ascii_case(util::trim(allowed), own)) return true;
  }
  return false;
}

// The name and exam kind are checked before anything is drawn or stored, so a refused input leaves
// no trace.
asio::awaitable<Competition> create(App& app, NewCompetition input) {
  Competition competition;
  // Trimmed before cutting, so leading spaces do not use up the length limit.
  competition.name = util::truncate_chars(util::trim(input.name), kNameMaxChars);
  if (competition.name.empty()) throw Error(std::string(kNameMissing));
  if (input.exam == exam::ExamKind::Ai) throw Error(std::string(kJambOrWaec));
  for (const std::string& text : input.classes) {
    std::string trimmed = util::trim(text);
    // Blank entries are dropped. A list holding only " " therefore ends up empty, which
    // is_eligible treats as open to all classes.
    if (!trimmed.empty()) competition.classes.push_back(std::move(trimmed));
  }
  competition.id = util::uuid_v4(app.random);
  competition.exam = input.exam;
  competition.subjects = std::move(input.subjects);
  // A blank year counts as no year.
  if (input.year && !util::trim(*input.year).empty()) competition.year = std::move(input.year);
  competition.status = CompetitionStatus::Ready;
  competition.created_at = now_stamp(app);

  // Drawn once: every attempt gets these questions, each subject in an order of its own.
  const exam::ExamConfig config = attempt_config(competition);
  const exam::Paper paper = co_await exam::draw_questions(app, config);
  // Taken from the paper actually drawn, so the stored count agrees with the stored question ids.
  competition.questions = static_cast<std::int64_t>(paper.questions.size());
  competition.duration_sec = exam::duration_secs(config);

  co_await repo::insert_competition(app.db, competition.id, status_text(competition.status),
                                    competition.created_at, write_competition(competition),
                                    exam::write_question_ids(exam::question_ids(paper)));
  // Noted only after the insert has succeeded, so the activity list does not mention a competition
  // that was not stored.
  co_await repo::note_activity(
      app.db,
      fmt::format("Competition {} made ({} questions).", competition.name, competition.questions),
      app.clock);
  co_return competition;
}

asio::awaitable<Loaded> load(App& app, std::string id) {
  auto row = co_await repo::get_competition(app.db, std::move(id));
  if (!row) throw Error(std::string(kNotHere));
  Loaded loaded{read_competition(row->json), exam::read_question_ids(row->question_ids_json)};
  co_return loaded;
}

// Returns false when the stored status is no longer `from`; the callers then read again to learn
// what happened.
asio::awaitable<bool> save_status(App& app, const Competition& updated, CompetitionStatus from) {
  co_return co_await repo::save_competition_status_from(app.db, updated.id, status_text(from),
                                                        status_text(updated.status),
                                                        write_competition(updated));
}

asio::awaitable<Competition> start(App& app, std::string id) {
  Loaded loaded = co_await load(app, id);
  Competition competition = std::move(loaded.competition);
  if (competition.status != CompetitionStatus::Ready) throw Error(std::string(kAlreadyStarted));
  competition.status = CompetitionStatus::Open;
  competition.started_at = now_stamp(app);
  const bool saved = co_await save_status(app, competition, CompetitionStatus::Ready);
  // If the competition was deleted, the second load throws its own not-here error; otherwise it
  // still exists and has left Ready, so already started is the right answer.
  if (!saved) {
    // Started, ended or deleted since it was read: say which, as a fresh load would.
    co_await load(app, std::move(id));
    throw Error(std::string(kAlreadyStarted));
  }
  co_await repo::note_activity(app.db, fmt::format("Competition {} started.", competition.name),
                               app.clock);
  co_return competition;
}

// Say it is read as ready and someone starts it before the save: the first save fails, the second
// round reads open and ends it from there. A ready competition may also be ended directly, without
// having been started.
asio::awaitable<Competition> end(App& app, std::string id) {
  // The status only moves forward (ready, open, ended), so a change that lost a race is retried
  // from what the store now holds, at most once per step.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Loaded loaded = co_await load(app, id);
    Competition competition = std::move(loaded.competition);
    // Ending twice is harmless: the stored competition comes back with its first ended_at and no
    // second activity note.
    if (competition.status == CompetitionStatus::Ended) co_return competition;
    const CompetitionStatus from = competition.status;
    competition.status = CompetitionStatus::Ended;
    competition.ended_at = now_stamp(app);
    const bool saved = co_await save_status(app, competition, from);
    if (saved) {
      co_await repo::note_activity(app.db, fmt::format("Competition {} ended.", competition.name),
                                   app.clock);
      co_return competition;
    }
  }
  throw Error(std::string(kChangedMeanwhile));
}

// A count of zero is the only sign that nothing was removed, so an unknown id raises this same
// error.
asio::awaitable<void> delete_competition(App& app, std::string id) {
  const std::int64_t deleted = co_await repo::delete_competition(app.db, std::move(id));
  if (deleted == 0) throw Error(std::string(kKeepsResults));
}

}  // namespace zelto::competition

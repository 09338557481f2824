// Drawing, starting and showing sessions.

#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>

#include "app/helpers.h"
#include "cloud/records.h"
#include "db/repo.h"
#include "exam/exam.h"
#include "exam/draw.h"
#include "exam/events.h"
#include "exam/internal.h"
#include "packs/packs.h"
#include "usage.h"
#include "util/error.h"
#include "util/log.h"
#include "util/time.h"
#include "util/uuid.h"

namespace zelto::exam {
namespace {

// The opened pack, or null when it does not open for any reason.
asio::awaitable<std::shared_ptr<const OpenedPack>> try_open(App& app, std::string pack_id) {
  // co_await is not allowed inside a catch handler, so the handler only returns null and each
  // caller decides what a missing pack means.
  try {
    co_return co_await packs::open_questions(app, std::move(pack_id));
  } catch (const std::exception&) {
    co_return nullptr;
  }
}

// The key of the start lock: starts of one surface and seat take turns.
std::string start_key(const std::string& surface, const std::optional<std::string>& seat_id) {
  // Seat "A1" on "learn" gives "learn\nseat A1", and no seat gives "learn\nno seat". The "seat "
  // prefix keeps a seat that is itself called "no seat" from sharing the seatless key.
  return seat_id ? surface + "\nseat " + *seat_id : surface + "\nno seat";
}

}  // namespace

namespace detail {

// The id is moved into the query and the row is moved out, so the caller owns its copy and later
// store writes do not show in it.
asio::awaitable<repo::SessionRow> require_session(App& app, std::string session_id) {
  auto row = co_await repo::get_session(app.db, std::move(session_id));
  if (!row) throw Error(std::string(kExamNotFound));
  co_return std::move(*row);
}

// The facts borrow the row's texts, so the row must outlive them. A column that is null in the row
// leaves its fact at the default. The answer numbers are parsed here, so a malformed text throws.
SessionFacts facts_of(const repo::SessionRow& row) {
  SessionFacts facts;
  facts.id = row.id;
  facts.answers_json = row.answers_json;
  facts.typed_json = row.typed_json;
  facts.current = row.current;
  facts.started_at = row.started_at;
  facts.duration_sec = row.duration_sec;
  facts.status = row.status;
  if (row.submitted_at) facts.submitted_at = *row.submitted_at;
  if (row.result_json) facts.result_json = *row.result_json;
  if (row.display_name) facts.display_name = *row.display_name;
  if (row.username) facts.username = *row.username;
  if (row.seat_id) facts.seat_id = *row.seat_id;
  facts.seq = latest_seq(row.answer_seq_json, row.current_seq);
  return facts;
}

}  // namespace detail

asio::awaitable<Paper> draw_questions(App& app, ExamConfig config) {
  // Checked before any pack is opened, so a bad choice of subjects costs no pack reads.
  if (auto failure = check_subjects(config)) throw Error(std::move(*failure));
  // The pure drawing looks packs up synchronously: open them all first, through the cache.
  std::unordered_map<std::string, std::shared_ptr<const OpenedPack>> opened;
  for (const auto& subject : drawing_order(config.subjects)) {
    auto id = packs::pack_id(config.exam, subject);
    auto pack = co_await try_open(app, id);
    // A null pack is stored as well; the lookup below answers null both for an id that was not
    // opened and for a pack that failed to open.
    opened.emplace(std::move(id), std::move(pack));
  }
  // Captures the local map by reference, which holds because draw_paper runs to its end within
  // this coroutine, with no wait in between.
  const PackLookup lookup = [&opened](const std::string& pack_id) {
    auto found = opened.find(pack_id);
    return found == opened.end() ? nullptr : found->second;
  };
  co_return draw_paper(config, lookup, app.random);
}

asio::awaitable<SessionView> start_session(App& app, ExamConfig config, Paper paper,
                                           std::string surface, SessionHolder holder) {
  // Declared outside the locked block because the usage event and the view still need it after the
  // lock is released.
  repo::SessionRow row;
  {
    // Held from the search for an open session to the insert. Without it, two starts for one seat
    // could both find nothing open and both insert a row.
    auto turn = co_await app.start_locks.lock(start_key(surface, holder.seat_id));

    auto open = co_await repo::find_open_session(app.db, surface, holder.seat_id);
    if (open) {
      try {
        // Passing true makes the old session finish as "auto_submitted". This happens before the
        // new row exists, so the search above cannot pick up the new session.
        co_await submit_session(app, open->id, true);
      } catch (const std::exception& e) {
        // The start goes on either way; the old session stays for the timekeeper.
        log::warn(log::target::kExam, "auto-submit {}: {}", open->id, e.what());
      }
    }

    row.id = util::uuid_v4(app.random);
    row.surface = surface;
    row.seat_id = holder.seat_id;
    row.username = holder.username;
    row.display_name = holder.display_name;
    row.config_json = write_config(config);
    // The paper's order is fixed here: later views and answers rebuild the paper from these ids
    // instead of drawing again.
    row.question_ids_json = write_question_ids(question_ids(paper));
    row.answers_json = "{}";
    row.typed_json = "{}";
    row.current = 0;
    row.started_at = util::row_stamp(app.clock.now());
    row.duration_sec = duration_secs(config);
    row.time_used_sec = 0;
    row.status = std::string(kInProgress);
    row.machine = holder.machine;

    // The insert comes before the timer, so a failed write throws without leaving a timer running
    // for a session that has no row.
    co_await repo::insert_session(app.db, row);
    state::start_timer(app.live, row.id, 0);
  }

  // Runs after the start lock is released, so another start for the same seat does not wait for
  // the log or for the view.
  co_await usage::log_event(app.db, std::string(usage::kSessionStart), holder.seat_id,
                            start_event_data(config, row.id), app.clock);
  co_return co_await session_view(app, row);
}

asio::awaitable<SessionView> start_desktop_exam(App& app, ExamConfig config) {
  auto me = co_await repo::get_json_setting<cloud::Me>(app.db, "me");
  // Without a stored account there is no username to put on the row, so the start ends before
  // anything is drawn or submitted.
  if (!me) throw Error(std::string(kSignInFirst));
  SessionHolder holder;
  holder.username = me->username;
  holder.display_name = app::full_name(me->first_name, me->last_name);
  // The desktop never sits a competition, whatever the front-end sent.
  config.surface = "me";
  config.competition_id.reset();
  config.competition_name.reset();
  // The configuration is passed as a copy because start_session still needs it. Drawing comes
  // first: if it throws, a session already open on this surface is left untouched.
  auto paper = co_await draw_questions(app, config);
  co_return co_await start_session(app, std::move(config), std::move(paper), "me",
                                   std::move(holder));
}

// The holder is taken as the caller gives it, while surface and competition come from
// learner_config. As on the desktop, a failed drawing leaves the seat's open session alone.
asio::awaitable<SessionView> start_learner_exam(App& app, StartReq request, SessionHolder holder) {
  auto config = learner_config(request);
  auto paper = co_await draw_questions(app, config);
  co_return co_await start_session(app, std::move(config), std::move(paper), "learn",
                                   std::move(holder));
}

// Packs are opened in subject order and handed to the overload in paper.cpp, which skips the nulls
// and lets the later subject win when two packs hold the same id.
asio::awaitable<Paper> questions_by_id(App& app, const ExamConfig& config,
                                       const std::vector<std::string>& ids) {
  std::vector<std::shared_ptr<const OpenedPack>> opened;
  opened.reserve(config.subjects.size());
  for (const auto& subject : config.subjects) {
    opened.push_back(co_await try_open(app, packs::pack_id(config.exam, subject)));
  }
  co_return questions_by_id(std::move(opened), ids);
}

// Both stored texts are read before any pack is opened, so a malformed row fails early. Questions
// whose pack does not open are missing from the paper instead of raising an error.
asio::awaitable<Paper> session_questions(App& app, const repo::SessionRow& row) {
  const auto config = read_config(row.config_json);
  const auto ids = read_question_ids(row.question_ids_json);
  co_return co_await questions_by_id(app, config, ids);
}

// g++ 12 at -O2 mistakes Asio's frame allocator (aligned_alloc, freed by its own delete) for a
// mismatched pair once the child frames inline here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<SessionView> session_view(App& app, const repo::SessionRow& row) {
  auto config = read_config(row.config_json);
  const auto paper = co_await session_questions(app, row);
  // Taken after the wait for the packs, so the view gets the elapsed time as of its building and
  // not as of the request.
  const double elapsed = state::timer_elapsed(app.live, row.id, row.time_used_sec);
  co_return session_view(detail::facts_of(row), std::move(config), paper, elapsed);
}
#pragma GCC diagnostic pop

asio::awaitable<std::optional<SessionView>> active_session(App& app, std::string surface,
                                                           std::optional<std::string> seat_id) {
  auto row = co_await repo::find_open_session(app.db, std::move(surface), std::move(seat_id));
  std::optional<SessionView> view;
  if (row) {
    // The timer is started from the stored seconds, not from zero, and before the view is built,
    // because session_view asks the live state for the elapsed time.
    state::start_timer(app.live, row->id, row->time_used_sec);
    view = co_await session_view(app, *row);
  }
  co_return view;
}

}  // namespace zelto::exam

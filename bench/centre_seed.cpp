/*
 * Fills a store with a centre's settings, seats, PINs and question packs, plus as many past
 * sittings as the caller asks for. Seat logins are computed from their index alone, their PINs are
 * hashed on all cores, and seed_centre takes both lists, matched by index. It runs a single exam
 * through the engine, clones the resulting row in SQL across the seats, then deletes the original.
 * The packs have to be stored before that exam, which draws its questions from them.
 */
#include "centre_seed.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <thread>

#include "bench_app.h"
#include "learner/learner.h"
#include "util/random.h"

namespace zelto::bench {
namespace {

constexpr int kQuestionsPerPack = 400;
constexpr const char* kCentreJson =
    R"({"id":"c-bench","name":"Bench College","state":"Lagos","phone":"0800","ownerUsername":"boss"})";

// hardware_concurrency may return 0 when the count is unknown; without the floor of 1,
// on_every_core would start no thread and skip all the work.
unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Runs `body(i)` for i in [0, count) on every core.
template <class Body>
void on_every_core(std::size_t count, Body body) {
  // Threads take the next index from this shared counter, so each index runs exactly once but in
  // no fixed order. `body` is shared by reference and must tolerate concurrent calls.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < cores(); ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) body(i);
    });
  }
  // The threads refer to `next` and `body` on this stack frame, so they must finish before it
  // returns.
  for (auto& t : threads) t.join();
}

// A real finished session (drawn, half answered, submitted by the engine), as the row to copy.
repo::SessionRow finished_template(util::Runtime& rt, App& app) {
  exam::ExamConfig config;
  config.surface = "learn";
  config.exam = exam::ExamKind::Jamb;
  config.subjects = {"English Language", "Biology", "Chemistry", "Physics"};
  auto paper = rt.run_sync(exam::draw_questions(app, config));
  exam::SessionHolder holder{"template", "Template", "seat-template", std::nullopt};
  auto view = rt.run_sync(exam::start_session(app, config, paper, "learn", holder));
  // Steps over every second question, so `i` is even and the chosen option is 0 or 2.
  for (std::size_t i = 0; i < paper.questions.size(); i += 2) {
    rt.run_sync(exam::record_answer(app, view.id, paper.questions[i]->id,
                                    static_cast<std::int64_t>(i % 4), std::nullopt, std::nullopt));
  }
  rt.run_sync(exam::submit_session(app, view.id, false));
  // Read back only after the submit, so that the copied row carries the finished state.
  return *rt.run_sync(repo::get_session(app.db, view.id));
}

// Copies of the template row in one statement: seat by seat, each seat's sittings spread over
// two years back from now, started and submitted in the row stamp's form.
constexpr const char* kCloneSessions = R"sql(
WITH RECURSIVE n(i) AS (SELECT ?4 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?5)
INSERT INTO Session (id, surface, seatId, username, displayName, configJson, questionIdsJson,
                     answersJson, typedJson, current, startedAt, durationSec, timeUsedSec, status,
                     submittedAt, resultJson, theoryJson, machine)
SELECT printf('done-%06d', i), t.surface, printf('seat-%04d', i % ?3 + 1),
       printf('learner%04d', i % ?3 + 1), 'Learner', t.configJson, t.questionIdsJson,
       t.answersJson, t.typedJson, t.current, stamp, t.durationSec, t.timeUsedSec, t.status,
       stamp, t.resultJson, t.theoryJson, t.machine
FROM (SELECT i, strftime('%Y-%m-%dT%H:%M:%fZ', 'now',
                         printf('-%d minutes', (i / ?3) * (1051200 / max(1, ?2 / ?3)) + i % 600)) AS stamp
      FROM n), Session t
WHERE t.id = ?1;
)sql";

}  // namespace

std::vector<SeatLogin> bench_seats(int count) {
  std::vector<SeatLogin> seats;
  for (int i = 0; i < count; ++i) {
    // Ids and usernames count from 1, zero-padded to four digits; kCloneSessions rebuilds the same
    // strings with printf, so both formats must change together. PINs are repeatable: 1234 for the
    // first seat, 9153 for the second, and no repeats within 10000 seats, as 7919 shares no factor
    // with 10000.
    seats.push_back({fmt::format("seat-{:04}", i + 1), fmt::format("learner{:04}", i + 1),
                     fmt::format("{:04}", (i * 7919 + 1234) % 10000)});
  }
  return seats;
}

std::vector<std::string> hash_pins(const std::vector<SeatLogin>& seats) {
  // Sized up front so that each thread writes only its own element and needs no lock.
  std::vector<std::string> hashes(seats.size());
  on_every_core(seats.size(), [&](std::size_t i) {
    hashes[i] = learner::hash_pin_blocking(seats[i].pin, util::os_random());
  });
  return hashes;
}

void seed_centre(const std::filesystem::path& dir, const std::vector<SeatLogin>& seats,
                 const std::vector<std::string>& hashes, int finished) {
  std::filesystem::create_directories(dir);
  util::Runtime rt(4, 8);
  auto app = open_app(dir, rt);
  rt.run_sync(repo::set_setting(app->db, "mode", "centre"));
  rt.run_sync(repo::set_setting(app->db, "setupDone", "1"));
  rt.run_sync(repo::set_setting(app->db, "centre", kCentreJson));
  // Check-ins after a submit must never leave the machine.
  rt.run_sync(repo::set_setting(app->db, "apiEndpoint", "http://127.0.0.1:9/graphql"));

  std::vector<repo::SeatRow> rows;
  for (std::size_t i = 0; i < seats.size(); ++i) {
    repo::SeatRow seat;
    seat.id = seats[i].id;
    seat.number = static_cast<std::int64_t>(i + 1);
    seat.username = seats[i].username;
    seat.full_name = "Learner " + std::to_string(i + 1);
    seat.student_id = "st-" + std::to_string(i + 1);
    // Classes rotate through SS3A to SS3E; the seventh seat (i = 6) lands in SS3B.
    seat.class_name = fmt::format("SS3{}", static_cast<char>('A' + i % 5));
    rows.push_back(std::move(seat));
  }
  rt.run_sync(repo::mirror_seats(app->db, std::move(rows), app->clock));
  on_every_core(seats.size(), [&](std::size_t i) {
    rt.run_sync(repo::set_seat_pin(app->db, seats[i].id, hashes[i], app->clock));
  });

  std::uint8_t fill = 0x40;
  for (const char* subject : {"English Language", "Biology", "Chemistry", "Physics"})
    store_pack(rt, *app, subject, kQuestionsPerPack, fill++);
  if (finished == 0) return;

  const repo::SessionRow model = finished_template(rt, *app);
  if (finished > 1000) {
    std::printf("finished session row as the engine stores it: %zu bytes of JSON (result %zu)\n",
                model.config_json.size() + model.question_ids_json.size() +
                    model.answers_json.size() + model.result_json.value_or("").size(),
                model.result_json.value_or("").size());
  }
  const auto count = static_cast<std::int64_t>(finished);
  const auto seat_count = static_cast<std::int64_t>(seats.size());
  // In slices, so that the write-ahead log is checkpointed as it goes instead of growing by
  // gigabytes.
  constexpr std::int64_t kSlice = 2000;
  // Slices are half-open: 4500 sessions go in as 0 to 2000, 2000 to 4000 and 4000 to 4500. The
  // recursive query emits its first index unchecked, so `from` must stay below `count`.
  for (std::int64_t from = 0; from < count; from += kSlice) {
    auto clone = [id = model.id, count, seat_count, from](db::Connection& conn) {
      auto insert = conn.prepare(kCloneSessions);
      // The full count goes in with every slice because the dates depend on it. With 30000
      // sessions on 300 seats, each seat has 100 sittings 10512 minutes apart; row 601 belongs to
      // seat-0002 and lies 2 * 10512 + 1 = 21025 minutes back.
      insert.bind(1, id).bind(2, count).bind(3, seat_count).bind(4, from);
      insert.bind(5, std::min(count, from + kSlice)).run();
    };
    rt.run_sync(db::write(app->db, std::move(clone)));
  }
  // Every slice selects from the model row, so it can go only after the last one; its holder is
  // not one of the seeded seats.
  auto drop = [id = model.id](db::Connection& conn) {
    conn.prepare("DELETE FROM Session WHERE id = ?1").bind(1, id).run();
  };
  rt.run_sync(db::write(app->db, std::move(drop)));
}

}  // namespace zelto::bench

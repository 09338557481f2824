/*
 * Tests derived from CompetitionTest share one store, clock and random source with the App they
 * exercise. Competition, seat and attempt rows go in through the repo functions, past the App's
 * own operations, so a test can begin from a state such as an ended competition. A seat has to be
 * stored before learner() can build a sign-in for it, and put_attempt() takes its config and
 * duration from the Competition it is given. Time stands still until a test or put_competition()
 * moves the clock.
 */
#pragma once
// An App over a migrated temporary store, with a manual clock and scripted randomness, plus
// helpers that put competitions, seats and attempts straight into the store.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/record.h"
#include "competition/competition.h"
#include "db/repo_competitions.h"
#include "db/repo_fixture.h"
#include "db/repo_seats.h"
#include "db/repo_sessions.h"
#include "exam/fixtures.h"
#include "exam/config.h"
#include "exam/paper.h"
#include "seat_view.h"
#include "server/learner_auth.h"
#include "test_clock.h"
#include "test_keys.h"
#include "util/clock.h"
#include "util/random.h"
#include "util/time.h"

namespace zelto::competition::testing {

// A reproducible stream of bytes (SplitMix64) whose seed a test can set between draws.
class SeededRandom final : public util::RandomSource {
 public:
  void seed(std::uint64_t value) { state_ = value; }
  // Hands out each 64-bit word low byte first and keeps the rest for the next call, so how the
  // draws are split does not matter: 3 bytes and then 5 give the same bytes as one draw of 8.
  void fill(std::span<std::uint8_t> out) override {
    for (auto& byte : out) {
      if (left_ == 0) {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        word_ = z ^ (z >> 31);
        left_ = 8;
      }
      byte = static_cast<std::uint8_t>(word_);
      word_ >>= 8;
      --left_;
    }
  }

 private:
  std::uint64_t state_ = 1;
  std::uint64_t word_ = 0;
  // Bytes of word_ not yet handed out; at 0 the next byte computes a new word.
  int left_ = 0;
};

struct AttemptSpec {
  std::string id;
  std::optional<std::string> seat_id;
  std::optional<std::string> name;
  std::string status = "submitted";
  double time_used = 600;
  std::optional<std::string> result_json;
  std::optional<std::string> submitted_at;
};

class CompetitionTest : public zelto::testing::RepoTest {
 protected:
  const util::WallTime first_day = zelto::testing::test_start();
  util::ManualClock clock{first_day};
  SeededRandom random;
  // Built from db, clock and random, so it must stay declared after them: members are initialised
  // in declaration order.
  App app{db, "machine-1", dir.path(), "0.1.0", zelto::testing::test_keys(7, 9), 0, clock, random};

  std::string now() const { return util::row_stamp(clock.now()); }

  // The status decides the stamps: anything but Ready gets started_at, and Ended gets ended_at
  // too, all equal to created_at because the clock moves only afterwards. Status and created_at
  // are passed beside the JSON as well and must agree with it.
  Competition put_competition(const std::string& id, CompetitionStatus status,
                              std::vector<std::string> classes = {},
                              std::vector<std::string> paper = {"q1", "q2"}) {
    Competition c;
    c.id = id;
    c.name = "Contest " + id;
    c.exam = exam::ExamKind::Jamb;
    c.subjects = {"English Language"};
    c.classes = std::move(classes);
    c.questions = static_cast<std::int64_t>(paper.size());
    c.duration_sec = 1800;
    c.status = status;
    c.created_at = now();
    if (status != CompetitionStatus::Ready) c.started_at = now();
    if (status == CompetitionStatus::Ended) c.ended_at = now();
    run(repo::insert_competition(db, c.id, std::string(json::variant_text(status)), c.created_at,
                                 write_competition(c), exam::write_question_ids(paper)));
    // Competitions put one after another are thus created a second apart, which gives them a
    // definite order in time.
    clock.advance(std::chrono::seconds(1));
    return c;
  }

  // Reads the status inside the stored JSON, not the one passed beside it on insert. The row must
  // exist.
  CompetitionStatus stored_status(const std::string& id) {
    return read_competition(run(repo::get_competition(db, id))->json).status;
  }

  void put_seat(const std::string& id, std::int64_t number, std::optional<std::string> username,
                std::optional<std::string> class_name) {
    repo::SeatRow seat;
    seat.id = id;
    seat.number = number;
    seat.username = username;
    if (username) seat.full_name = "Full " + *username;
    seat.class_name = std::move(class_name);
    run(repo::mirror_seats(db, {seat}, clock));
  }

  // Puts an opened pack into the App's cache, as opening a downloaded pack would.
  void cache_pack(exam::ExamKind kind, const std::string& subject, int count,
                  const std::string& prefix) {
    const std::string id = packs::pack_id(kind, subject);
    auto lookup = app.live.open_packs.lookup(id);
    // The offer needs the generation that the lookup of the same id returned, so the lookup comes
    // first.
    app.live.open_packs.offer(
        id, lookup.generation,
        exam::testing::make_pack(subject, {{"2020", "obj", false, count}}, prefix));
  }

  // What the learner server's guard would yield for the seat.
  server::LearnerAuth learner(const std::string& seat_id) {
    // The facts hold a copy of the seat as it is now; an auth made earlier does not follow later
    // changes to the row.
    const auto row = *run(repo::get_seat(db, seat_id));
    server::LearnerAuth auth;
    auth.token = "token-" + seat_id;
    auto facts = std::make_shared<repo::LearnerFacts>();
    facts->seat = row;
    auth.facts = std::move(facts);
    auth.sign_in = {seat_id, row.username.value_or(""), row.full_name.value_or(""),
                    "Phone at 10.0.0.2", clock.now(), clock.now()};
    return auth;
  }

  static std::string result_text(std::int64_t total, std::int64_t out_of) {
    return R"({"bySubject":[],"total":)" + std::to_string(total) + R"(,"outOf":)" +
           std::to_string(out_of) +
           R"(,"correct":0,"wrong":0,"unanswered":0,"theoryPending":0,"corrections":[]})";
  }

  void put_attempt(const Competition& competition, const AttemptSpec& spec) {
    repo::SessionRow row;
    row.id = spec.id;
    row.surface = "learn";
    row.seat_id = spec.seat_id;
    // The seat id stands in for the username here, so an attempt of seat "s1" has the username
    // "s1".
    row.username = spec.seat_id;
    row.display_name = spec.name;
    row.config_json = exam::write_config(attempt_config(competition));
    // Matches the default paper of put_competition(), whatever paper the given competition was
    // stored with.
    row.question_ids_json = R"(["q1","q2"])";
    row.answers_json = R"({"q1":0})";
    row.typed_json = "{}";
    row.started_at = now();
    row.duration_sec = competition.duration_sec;
    row.time_used_sec = spec.time_used;
    row.status = spec.status;
    row.result_json = spec.result_json;
    row.submitted_at = spec.submitted_at;
    // A finished attempt needs a submission time; one given in the spec is kept, and an attempt in
    // progress without one stays without.
    if (spec.status != "in_progress" && !row.submitted_at) row.submitted_at = now();
    run(repo::insert_session(db, std::move(row)));
  }
};

}  // namespace zelto::competition::testing

#pragma once
// The measured phases of the centre benchmark and what they found: saturation of the trivial
// server, heartbeat over the empty and the full store (taken in turns), the sign-in wave, memory
// with a class signed in, answer saves, the classroom mix, the idle classroom, (centre_time_up.cpp)
// a whole class's exams running out, a whole school's classroom, (centre_arrival.cpp) a class
// signing in while the rest of the school writes, a whole school's classroom at ten times its
// pace right after its sign-in wave; the raw SQLite references; the ratio lines.
// Thread contract: driven from one thread; the phones run on the load threads meanwhile.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "centre_seed.h"
#include "load_client.h"
#include "server_process.h"

namespace zelto::bench {

// Learners in the sign-in wave, all at once.
inline constexpr std::size_t kSignInWave = 300;
// A class on one laptop, and a whole school.
inline constexpr std::size_t kClassLearners = 1000;
inline constexpr std::size_t kSchoolLearners = 5000;

struct RouteLatency {
  std::string route;
  std::uint64_t calls = 0;
  std::uint64_t errors = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
};

struct Results {
  double generator_ceiling_rps = 0;
  double trivial_rps = 0;
  double heartbeat_empty_rps = 0;
  double heartbeat_full_rps = 0;
  double raw_normal_per_s = 0;
  double raw_batched_full_per_s = 0;
  double raw_batched_full_growing_log_per_s = 0;
  double writer_jobs_per_commit = 0;
  double answer_rps = 0;
  std::uint64_t answers_missing = 0;  // over every round of answers
  std::vector<RouteLatency> classroom;
  std::vector<RouteLatency> school;
  std::vector<RouteLatency> school_x10;
  // A class signing in while the rest of the school writes: per round, the writers' worst p99
  // and max over the steady routes during the arrival, and how long the arrival took.
  std::vector<double> arrival_writers_p99_ms;
  std::vector<double> arrival_writers_max_ms;
  std::vector<double> arrival_ms;
  std::uint64_t arrival_errors = 0;
  double signin_wave_ms = 0;
  std::uint64_t signin_errors = 0;
  double hash_loop_ms = 0;
  double private_mib = 0;
  double idle_cpu_pct = 0;
  std::size_t timeup_exams = 0;
  std::size_t timeup_finished = 0;
  std::size_t timeup_with_one_event = 0;
  double timeup_last_finished_s = 0;
  double timeup_heartbeat_p99_ms = 0;
};

// Single-row UPDATEs of session answers on `store`, on a connection set up as the writer's (WAL),
// at synchronous FULL or NORMAL, `batch` of them to a commit (1: autocommit). SQLite's own
// checkpoints run between commits and start the log again from its beginning; with
// `recycle_log` false none run, and every commit lengthens the log's file, as the server's did
// under a class before its writer ended the checkpoints itself.
double raw_update_rate(const std::filesystem::path& store, bool full, std::size_t batch,
                       bool recycle_log = true);

void print_ratios(const Results& results);

class Phases {
 public:
  Phases(std::vector<SeatLogin> seats, unsigned load_threads);

  void trivial(const ServerProcess& server, Results& results);
  // Learners signed in and writing on the empty store, for its heartbeat.
  void empty_store(const ServerProcess& server);
  // The sign-in wave (in turns with `hash_loop`, the bare loop's milliseconds for the wave),
  // memory, heartbeat (in turns with `empty`), answers (in turns with the raw loop on
  // `raw_store`), the classroom and the idle classroom.
  void full_store(const ServerProcess& server, const ServerProcess& empty,
                  const std::filesystem::path& store, const std::filesystem::path& raw_store,
                  const std::function<double()>& hash_loop, Results& results);
  // Every learner's exam runs out within a few seconds while they keep sending heartbeats.
  void time_up(const ServerProcess& server, const std::filesystem::path& store, Results& results);
  // Every seat signed in and writing, in the classroom mix.
  void school(const ServerProcess& server, Results& results);
  // After school(): a class of kClassLearners signs in at once while the other seats write.
  void arrival(const ServerProcess& server, Results& results);
  // Every seat signs in at once, and at once writes at ten times the classroom's pace, as a
  // school that has just arrived: whatever the wave leaves to tidy happens while it writes.
  void school_after_wave(const ServerProcess& server, Results& results);

 private:
  struct Learner {
    std::string token;
    std::string session;
    std::vector<std::string> questions;
    // The number of the learner's last choice, as the learner app gives them, across rounds.
    std::int64_t seq = 0;
  };
  struct Tally;
  struct Classroom;
  // Calls sent within [from, until) are the ones measured.
  struct Window {
    SteadyClock::time_point from;
    SteadyClock::time_point until;
  };
  struct Wave {
    Window took;  // from the moment all sent to the last reply
    std::uint64_t errors = 0;
    std::string first_error;
  };
  struct ClassroomPlan {
    std::size_t learners = 0;
    double speed_up = 0;
    std::chrono::seconds length{0};
    bool submits = true;  // some learners submit in the window
  };
  // Runs on a thread of its own while the classroom runs, from its start; returns the window
  // whose calls are measured.
  using Meanwhile = std::function<Window(SteadyClock::time_point start)>;

  template <class Script>
  double run_phones(std::uint16_t port, std::size_t first, std::size_t count, Script script);
  // Requests per second of `call` on `connections` phones of `learners`, each waiting for its
  // reply.
  double saturate(const ServerProcess& server, const std::vector<Learner>& learners,
                  std::size_t connections, const char* what,
                  HttpCall (*call)(const Learner&, std::uint64_t));
  // Learners `first`.. sign in, all at once once every phone is connected.
  Wave sign_in(const ServerProcess& server, std::size_t first, std::size_t count);
  void start_sessions(const ServerProcess& server, std::size_t count);

  asio::awaitable<void> sign_in_one(Phone& phone, std::size_t i, Tally& tally);
  asio::awaitable<void> start_one(Phone& phone, std::size_t i, Tally& tally);
  asio::awaitable<void> loop_calls(Phone& phone, const Learner& learner, Tally& tally,
                                   HttpCall (*call)(const Learner&, std::uint64_t));
  asio::awaitable<void> answer_loop(Phone& phone, std::size_t i, Tally& tally);
  asio::awaitable<void> classroom_one(Phone& phone, std::size_t i, Classroom& room);

  void answers(const ServerProcess& server, const std::filesystem::path& store, Results& results);
  // The classroom mix of the plan's first learners; a line per route, over the window that
  // `meanwhile` returns or the whole classroom.
  std::vector<RouteLatency> classroom(const ServerProcess& server, const ClassroomPlan& plan,
                                      const Meanwhile& meanwhile = {});
  // Rounds of the classroom, each after `before`; per route, the medians of the rounds.
  std::vector<RouteLatency> classroom_rounds(const ServerProcess& server, const ClassroomPlan& plan,
                                             const std::function<void()>& before = {});
  void idle(const ServerProcess& server, Results& results);

  std::vector<SeatLogin> seats_;
  unsigned load_threads_;
  std::vector<Learner> learners_;
  std::vector<Learner> empty_learners_;  // signed in on the empty store
  // Per answering phone: the option last acknowledged for each question.
  std::vector<std::vector<int>> acknowledged_;
};

}  // namespace zelto::bench

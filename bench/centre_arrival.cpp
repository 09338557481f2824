// A class arriving: every seat but one class's writes in the classroom mix, and that class signs
// in at once meanwhile. Its PIN hashes take seconds of every core they are given; the writers'
// calls sent during those seconds are measured. In rounds: one round's tail moves by more than a
// tenth from run to run.

#include <cstdio>
#include <thread>

#include "bench_support.h"
#include "centre_phases.h"

namespace zelto::bench {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kWriters = kSchoolLearners - kClassLearners;
constexpr int kRounds = 3;
// The writers' connections are all open and their pace steady by then.
constexpr auto kArrivesAfter = 5s;
// Five times classroom rates, as the school writes.
constexpr double kPace = 5;
// Long enough for the arrival on a busy machine, with writes after it.
constexpr auto kWriting = 20s;

}  // namespace

void Phases::arrival(const ServerProcess& server, Results& results) {
  for (int round = 0; round < kRounds; ++round) {
    // Exams in progress: some were submitted in the round before.
    start_sessions(server, kWriters);
    Wave wave;
    // Writing and not submitting: every route they use is a steady one.
    const ClassroomPlan plan{kWriters, kPace, kWriting, false};
    const auto lines = classroom(server, plan, [&](SteadyClock::time_point start) {
      std::this_thread::sleep_until(start + kArrivesAfter);
      wave = sign_in(server, kWriters, kClassLearners);
      return wave.took;
    });
    double p99 = 0, max = 0;
    for (const auto& line : lines) {
      if (line.calls == 0) continue;
      p99 = std::max(p99, line.p99_ms);
      max = std::max(max, line.max_ms);
    }
    const double took = ms_between(wave.took.from, wave.took.until);
    results.arrival_writers_p99_ms.push_back(p99);
    results.arrival_writers_max_ms.push_back(max);
    results.arrival_ms.push_back(took);
    results.arrival_errors += wave.errors;
    std::printf(
        "arrival %d: %zu learners signed in at once within %.0f ms, %llu errors, while %zu wrote: "
        "their worst p99 %.2f ms, max %.1f ms (load average %s)\n",
        round + 1, kClassLearners, took, static_cast<unsigned long long>(wave.errors), kWriters,
        p99, max, load_average().c_str());
    if (wave.errors) std::printf("  first error: %s\n", wave.first_error.substr(0, 300).c_str());
  }
}

}  // namespace zelto::bench

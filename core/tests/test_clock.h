#pragma once
// The date the tests' clocks start at. A run sets ZELTO_TEST_NOW (RFC 3339, e.g.
// "2028-02-29T00:00:00+00:00") to try every date-dependent path on that day; without it, manual
// clocks start on one fixed day and running clocks keep the real date.

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "util/clock.h"
#include "util/time.h"

namespace zelto::testing {

inline std::optional<util::WallTime> run_date() {
  const char* text = std::getenv("ZELTO_TEST_NOW");
  if (text == nullptr || *text == '\0') return std::nullopt;
  const auto date = util::parse_rfc3339(text);
  if (!date) throw std::invalid_argument(std::string("ZELTO_TEST_NOW is not RFC 3339: ") + text);
  return date;
}

// Where a manual clock starts: the run's date, else 2027-01-15T08:00:00Z.
inline util::WallTime test_start() {
  return run_date().value_or(util::WallTime{std::chrono::seconds{1'800'000'000}});
}

// Real time from the run's date on, for a core that waits on real time (its server, its tasks).
class RunningClock final : public util::Clock {
 public:
  util::WallTime now() const override {
    return start_ + std::chrono::duration_cast<util::WallTime::duration>(mono() - started_);
  }
  util::MonoTime mono() const override { return std::chrono::steady_clock::now(); }

 private:
  util::WallTime start_ = run_date().value_or(std::chrono::system_clock::now());
  util::MonoTime started_ = mono();
};

}  // namespace zelto::testing

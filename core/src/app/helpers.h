#pragma once
// Small helpers of the desktop commands: a learner's seat PIN, a time plus a duration, and a
// student's full name.
// Thread contract: pure functions apart from the random source, which must be thread-safe.

#include <chrono>
#include <string>
#include <string_view>

#include "util/clock.h"
#include "util/random.h"

namespace zelto::app {

// Four decimal digits, never four equal digits nor a straight run up or down (1234, 3210).
std::string new_pin(util::RandomSource& random = util::os_random());

// The time plus the (signed) duration, exactly.
util::WallTime add_duration(util::WallTime at, std::chrono::nanoseconds duration);

// "{first} {last}" without Unicode white space at either end of the whole text.
std::string full_name(std::string_view first_name, std::string_view last_name);

}  // namespace zelto::app

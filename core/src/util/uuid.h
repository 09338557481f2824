#pragma once
// Random (version 4) UUIDs in lower-case hyphenated text.

#include <string>

#include "util/random.h"

namespace zelto::util {

std::string uuid_v4(RandomSource& random = os_random());

}  // namespace zelto::util

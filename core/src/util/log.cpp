#include "util/log.h"

#include <cstdio>

namespace zelto::log {

void init_from_env() {}

bool enabled(Level level, std::string_view) { return level <= Level::Info; }

void write(Level, std::string_view target, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(target.size()), target.data(),
               static_cast<int>(message.size()), message.data());
}

}  // namespace zelto::log

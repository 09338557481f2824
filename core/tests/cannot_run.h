#pragma once
// A test that cannot run on this machine (a tool, a package or a permission missing). A
// developer's run skips it; scripts/test sets ZELTO_TESTS_STRICT=1, where it fails instead, so a
// missing install step cannot pass unnoticed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace zelto::testing {

inline bool strict_run() {
  const char* strict = std::getenv("ZELTO_TESTS_STRICT");
  return strict != nullptr && std::string_view(strict) == "1";
}

}  // namespace zelto::testing

#define ZELTO_CANNOT_RUN(why)                     \
  do {                                            \
    if (::zelto::testing::strict_run()) {         \
      GTEST_FAIL() << "cannot run here: " << why; \
    } else {                                      \
      GTEST_SKIP() << why;                        \
    }                                             \
  } while (0)

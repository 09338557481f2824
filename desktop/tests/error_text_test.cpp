/*
 * Checks which text the front end gets for each kind of exception. A service error gives its code
 * and message even under added context, with ERROR standing in for an empty code, while other
 * chains show only their outermost message.
 */
#include "error_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "cloud/cloud.h"
#include "util/error.h"

namespace zelto::shell {
namespace {

// Returns inner as it looks after a caller has added context. rethrow_with_context needs an
// exception being handled, so it is called inside the inner catch, and the outer one captures what
// it throws.
std::exception_ptr wrapped(std::exception_ptr inner, std::string context) {
  try {
    try {
      std::rethrow_exception(inner);
    } catch (...) {
      rethrow_with_context(std::move(context));
    }
  } catch (...) {
    return std::current_exception();
  }
}

TEST(ErrorTextTest, FollowsTheFrontEndRules) {
  const auto cloud = std::make_exception_ptr(
      cloud::CloudError("UNAUTHENTICATED", "Your session has ended.", nlohmann::json()));
  const auto uncoded =
      std::make_exception_ptr(cloud::CloudError("", "Something broke.", nlohmann::json()));
  const auto chained = std::make_exception_ptr(
      Error({"open the keychain", "stored key has the wrong length"}, nullptr));
  const struct {
    std::string what;
    std::exception_ptr error;
    std::string text;
  } cases[] = {
      {"service error", cloud, "UNAUTHENTICATED: Your session has ended."},
      {"service error in context", wrapped(cloud, "send results"),
       "UNAUTHENTICATED: Your session has ended."},
      {"service error without code", uncoded, "ERROR: Something broke."},
      {"chain shows its outer message", chained, "open the keychain"},
      {"bare code", std::make_exception_ptr(Error("NEEDS_PASSWORD")), "NEEDS_PASSWORD"},
      {"other exception", std::make_exception_ptr(std::runtime_error("disk full")), "disk full"},
      {"not an exception", std::make_exception_ptr(42), "unknown error"},
  };
  // The label is printed on failure to tell which case broke.
  for (const auto& c : cases) EXPECT_EQ(error_text(c.error), c.text) << c.what;
}

}  // namespace
}  // namespace zelto::shell

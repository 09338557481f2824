/*
 * Checks how `with_context` wraps a thrown exception: the texts join from the outermost inwards,
 * while `outer`, `chain` and `cause_as` keep the single links and the original type reachable.
 */
#include "util/error.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

struct TypedCause : std::runtime_error {
  using std::runtime_error::runtime_error;
  int code = 7;
};

TEST(Error, ContextChainsJoinAndKeepTheOuterLink) {
  try {
    with_context("open the keychain", [] {
      with_context("decode stored key", [] { throw std::runtime_error("bad base64"); });
    });
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "open the keychain: decode stored key: bad base64");
    EXPECT_EQ(e.outer(), "open the keychain");
    // Two contexts and the original exception make three links.
    EXPECT_EQ(e.chain().size(), 3u);
  }
}

TEST(Error, TypedCauseStaysReachableThroughContext) {
  try {
    with_context("check in", [] { throw TypedCause("token expired"); });
    FAIL();
  } catch (const Error& e) {
    const auto* cause = e.cause_as<TypedCause>();
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->code, 7);
    // Asking for a type that the cause doesn't have gives null, not an exception.
    EXPECT_EQ(e.cause_as<std::logic_error>(), nullptr);
    EXPECT_STREQ(e.what(), "check in: token expired");
  }
}

// Derives from Error itself, unlike TypedCause, so wrapping must keep its own type and `code` and
// not reduce it to a plain Error.
struct TypedError : Error {
  TypedError() : Error("disk is full") {}
  int code = 13;
};

TEST(Error, AnErrorOfItsOwnTypeStaysReachableThroughContext) {
  try {
    with_context("open read conn", [] { throw TypedError(); });
    FAIL();
  } catch (const Error& e) {
    const auto* cause = e.cause_as<TypedError>();
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->code, 13);
    EXPECT_STREQ(e.what(), "open read conn: disk is full");
    EXPECT_EQ(e.outer(), "open read conn");
  }
}

TEST(Error, WithContextPassesValuesThrough) {
  EXPECT_EQ(with_context("x", [] { return 42; }), 42);
}

}  // namespace
}  // namespace zelto

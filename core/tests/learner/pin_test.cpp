// PIN hashes: our PHC output checked by an independent Argon2 (libsodium), the reference
// implementation's published vectors, and the strings the checker must refuse.

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "learner/learner.h"
#include "util/random.h"

namespace zelto::learner {
namespace {

// From the Argon2 reference implementation's tests: "password" salted with "somesalt".
constexpr const char* kV19 =
    "$argon2i$v=19$m=256,t=2,p=1$c29tZXNhbHQ$iekCn0Y3spW+sCcFanM2xBT63UP2sghkUoHLIUpWRS8";
// The lane count is an input to Argon2, so p=2 gives a different hash for the same password and
// salt. The checker must take it from the string.
constexpr const char* kV19TwoLanes =
    "$argon2i$v=19$m=256,t=2,p=2$c29tZXNhbHQ$T/XOJ2mh1/TIpJHfCdQan76Q5esCFVoT5MAeIM1Oq2E";
// A version 16 hash, published without a version field.
constexpr const char* kV16Hash = "/U3YPXYsSb3q9XxHvc0MLxur+GP960kN9j7emXX8zwY";

TEST(PinHash, IsArgon2idPhcThatAnIndependentArgon2Accepts) {
  // The scripted salt makes the whole prefix predictable: three bytes of 0xAB are "q6ur" in
  // Base64, so 16 bytes give five such groups and "qw" for the last byte, 22 characters without
  // padding.
  util::ScriptedRandom salt(std::vector<std::uint8_t>(16, 0xAB));
  const auto text = hash_pin_blocking("4821", salt);
  const std::string prefix = "$argon2id$v=19$m=19456,t=2,p=1$q6urq6urq6urq6urq6urqw$";
  ASSERT_EQ(text.substr(0, prefix.size()), prefix);
  // A 32-byte hash is 43 characters of unpadded Base64: ten groups of four for 30 bytes, then
  // three for the last two.
  EXPECT_EQ(text.size(), prefix.size() + 43);

  // sodium_init returns 1 when the library is already initialised, as another test may have done,
  // so only a negative result is a failure.
  ASSERT_GE(sodium_init(), 0);
  EXPECT_EQ(crypto_pwhash_str_verify(text.c_str(), "4821", 4), 0);
  EXPECT_NE(crypto_pwhash_str_verify(text.c_str(), "4822", 4), 0);
  EXPECT_TRUE(verify_pin_blocking("4821", text));
  EXPECT_FALSE(verify_pin_blocking("4822", text));
  EXPECT_FALSE(verify_pin_blocking("", text));
}

// The salt is stored inside the string, so the same PIN must give two different texts. Equal ones
// would mean that a salt was repeated.
TEST(PinHash, FreshSaltEachTime) {
  EXPECT_NE(hash_pin_blocking("1234", util::os_random()),
            hash_pin_blocking("1234", util::os_random()));
}

TEST(PinVerify, AcceptsHashesOfOtherArgon2Implementations) {
  ASSERT_GE(sodium_init(), 0);
  char made[crypto_pwhash_STRBYTES];
  // libsodium takes memory in bytes, so 64 * 1024 is written as m=64 in the string. That is far
  // from the 19456 of our own hashes, so checking works only with the parameters the string
  // carries.
  ASSERT_EQ(crypto_pwhash_str_alg(made, "0917", 4, 2, 64 * 1024, crypto_pwhash_ALG_ARGON2ID13), 0);
  EXPECT_TRUE(verify_pin_blocking("0917", made));
  EXPECT_FALSE(verify_pin_blocking("0918", made));
}

TEST(PinVerify, PhcStrings) {
  // Both parts come from kV19, so a row that changes one parameter is refused for that change
  // alone.
  const std::string salt_and_hash = "$c29tZXNhbHQ$iekCn0Y3spW+sCcFanM2xBT63UP2sghkUoHLIUpWRS8";
  const std::string v19 = "$argon2i$v=19$m=256,t=2,p=1";
  struct Case {
    const char* name;
    std::string stored;
    bool ok;
  };
  // The Base64 rows sit just outside the limits. "c29tZQ" is a 4-byte salt, 12 characters are a
  // 9-byte hash, and 87 characters are 21 groups and three more, so 63 + 2 = 65 bytes. In a
  // 43-character hash the last character has two unused bits: "8" is 111100 and leaves them zero,
  // "9" is 111101 and does not.
  const std::vector<Case> cases = {
      {"reference vector", kV19, true},
      {"two lanes", kV19TwoLanes, true},
      {"parameters in another order", "$argon2i$v=19$t=2,p=1,m=256" + salt_and_hash, true},
      {"version 16 named", std::string("$argon2i$v=16$m=256,t=2,p=1$c29tZXNhbHQ$") + kV16Hash,
       true},
      {"no version means 19", std::string("$argon2i$m=256,t=2,p=1$c29tZXNhbHQ$") + kV16Hash, false},
      {"empty", "", false},
      {"other variant than hashed", "$argon2id$v=19$m=256,t=2,p=1" + salt_and_hash, false},
      {"unknown algorithm", "$argon2x$v=19$m=256,t=2,p=1" + salt_and_hash, false},
      {"no leading dollar", "argon2i$v=19$m=256,t=2,p=1" + salt_and_hash, false},
      {"version 18", "$argon2i$v=18$m=256,t=2,p=1" + salt_and_hash, false},
      {"version with leading zero", "$argon2i$v=019$m=256,t=2,p=1" + salt_and_hash, false},
      {"missing separator",
       "$argon2i$v=19$m=256,t=2,p=1c29tZXNhbHQ$iekCn0Y3spW+sCcFanM2xBT63UP2sghkUoHLIUpWRS8", false},
      {"extra segment", std::string(kV19) + "$", false},
      {"parameter twice", "$argon2i$v=19$m=256,m=256,t=2,p=1" + salt_and_hash, false},
      {"parameter missing", "$argon2i$v=19$m=256,t=2" + salt_and_hash, false},
      {"unknown parameter", "$argon2i$v=19$m=256,t=2,p=1,x=1" + salt_and_hash, false},
      {"signed number", "$argon2i$v=19$m=+256,t=2,p=1" + salt_and_hash, false},
      {"too little memory", "$argon2i$v=19$m=7,t=2,p=1" + salt_and_hash, false},
      {"no passes", "$argon2i$v=19$m=256,t=0,p=1" + salt_and_hash, false},
      {"no lanes", "$argon2i$v=19$m=256,t=2,p=0" + salt_and_hash, false},
      {"salt under 8 bytes", v19 + "$c29tZQ$iekCn0Y3spW+sCcFanM2xBT63UP2sghkUoHLIUpWRS8", false},
      {"hash of 9 bytes", v19 + "$c29tZXNhbHQ$iekCn0Y3spW+", false},
      {"hash of 65 bytes", v19 + "$c29tZXNhbHQ$" + std::string(87, 'A'), false},
      {"padded Base64", std::string(kV19) + "=", false},
      {"stray bits in the last character",
       v19 + "$c29tZXNhbHQ$iekCn0Y3spW+sCcFanM2xBT63UP2sghkUoHLIUpWRS9", false},
      {"not Base64", v19 + "$c29tZXNhbHQ$iekCn0Y3spW+sCcFanM2xBT63UP2sghkUoHLIUpWR!8", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify_pin_blocking("password", c.stored), c.ok) << c.name;
  }
  // One changed letter must fail, or the accepted rows would prove nothing about the password.
  EXPECT_FALSE(verify_pin_blocking("passwore", kV19));
}

}  // namespace
}  // namespace zelto::learner

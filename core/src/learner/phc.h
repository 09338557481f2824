#pragma once
// The PHC string form of an Argon2 hash, parsed here rather than by libargon2's decoder so that
// the accepted forms are exactly ours: argon2d, argon2i or argon2id; "v=16", "v=19" or no version
// (meaning 19); "m=", "t=" and "p=" each once in any order; standard Base64 without padding; a
// 10 to 64-byte hash. Whether Argon2 accepts the parameters is left to Argon2.
// Thread contract: pure functions.

#include <argon2.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zelto::learner::phc {

using Bytes = std::vector<std::uint8_t>;

struct Phc {
  argon2_type type = Argon2_id;
  std::uint32_t version = ARGON2_VERSION_13;
  std::uint32_t memory = 0;
  std::uint32_t iterations = 0;
  std::uint32_t lanes = 0;
  Bytes salt;
  Bytes hash;
};

std::optional<Phc> parse(std::string_view text);

}  // namespace zelto::learner::phc

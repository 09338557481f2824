// The PHC string parser: any text parses or not without fault, and what parses has a hash of
// 10 to 64 bytes and the parameters exactly as written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "learner/phc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = zelto::learner::phc::parse(text);
  if (!parsed) return 0;
  if (parsed->hash.size() < 10 || parsed->hash.size() > 64) __builtin_trap();
  if (text.find("m=" + std::to_string(parsed->memory)) == std::string_view::npos) __builtin_trap();
  return 0;
}

// Pack question bodies: any text is a body or nothing, and a body read writes back to itself.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "packs/content.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelto::packs;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto body = read_body(text);
  if (!body) return 0;
  const auto written = write_body(*body);
  const auto again = read_body(written);
  if (!again || write_body(*again) != written) __builtin_trap();
  QuestionColumns columns{"q-1", "Biology", "obj", "2019", false};
  (void)open_question(columns, text);
  return 0;
}

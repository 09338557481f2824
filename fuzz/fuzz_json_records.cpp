// The strict JSON reader with each request record of the learner API: any text is read or
// refused with a DecodeError, and what is read writes back to a text that reads the same.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exam/requests.h"
#include "learner/learner.h"
#include "util/json.h"

namespace {

using namespace zelto;

template <class T>
void read_back(std::string_view text) {
  try {
    const auto first = json::from_text<T>(text);
    const auto again = json::from_text<T>(json::to_text(first));
    if (json::to_text(again) != json::to_text(first)) __builtin_trap();
  } catch (const json::DecodeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  read_back<learner::SignInReq>(text);
  read_back<exam::StartReq>(text);
  read_back<exam::AnswerReq>(text);
  read_back<exam::GotoReq>(text);
  return 0;
}

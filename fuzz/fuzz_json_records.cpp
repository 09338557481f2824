// The strict JSON reader with each request record of the learner API: any text is read or
// refused with a DecodeError, and what is read writes back to a text that reads the same. The
// direct read of a session's lists and maps gives a value only where the document read gives
// the same one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

template <class T>
void direct_agrees(std::string_view text) {
  const auto direct = json::detail::read_flat<T>(text);
  if (!direct) return;
  try {
    if (json::detail::read_document<T>(text) != *direct) __builtin_trap();
  } catch (const json::DecodeError&) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  read_back<learner::SignInReq>(text);
  read_back<exam::StartReq>(text);
  read_back<exam::AnswerReq>(text);
  read_back<exam::GotoReq>(text);
  direct_agrees<std::vector<std::string>>(text);
  direct_agrees<std::map<std::string, std::int64_t>>(text);
  direct_agrees<std::map<std::string, std::string>>(text);
  return 0;
}

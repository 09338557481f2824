#include "platform/machine_value.h"

#include <fstream>
#include <iterator>

#include "util/text.h"

namespace zelto::platform {
namespace {

// The machine id is 33 bytes; a file far larger than that is not one.
constexpr std::streamsize kMaxBytes = 4096;

}  // namespace

std::optional<std::string> read_machine_value(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string raw(static_cast<std::size_t>(kMaxBytes), '\0');
  in.read(raw.data(), kMaxBytes);
  raw.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  std::string value(util::trim(util::from_utf8_lossy(raw)));
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace zelto::platform

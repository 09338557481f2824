#include "platform/descriptor_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/unique_fd.h"

namespace zelto::platform {

bool reserve_descriptor_table(std::size_t descriptors) noexcept {
  if (descriptors == 0 || descriptors > static_cast<std::size_t>(INT32_MAX)) return false;
  const UniqueFd any(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!any) return false;
  // A copy at the highest number makes the kernel size the table for it; closing it leaves the
  // table as it is (it never shrinks).
  const UniqueFd highest(::fcntl(any.get(), F_DUPFD_CLOEXEC, static_cast<int>(descriptors - 1)));
  return static_cast<bool>(highest);
}

std::size_t descriptor_table_size() noexcept {
  try {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
    }
  } catch (...) {
  }
  return 0;
}

}  // namespace zelto::platform

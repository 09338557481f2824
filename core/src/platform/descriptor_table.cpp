#include "platform/descriptor_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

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

}  // namespace zelto::platform

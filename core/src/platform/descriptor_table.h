#pragma once
// The process's table of open descriptors. The kernel grows it on the first descriptor past its
// end, and a growth waits for a grace period in which every thread of the process that opens or
// accepts a descriptor waits too: tens of milliseconds on a virtual machine, once at each
// doubling, and a server's worker that waits holds every connection it serves.

#include <cstddef>

namespace zelto::platform {

// Grows the table now to hold `descriptors`, so that no later open or accept grows it. False
// when the kernel refused (the open-file limit is lower); the table then grows as it fills.
bool reserve_descriptor_table(std::size_t descriptors) noexcept;

}  // namespace zelto::platform

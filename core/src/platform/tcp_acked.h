#pragma once
// The kernel's count of a TCP connection's bytes that the peer has acknowledged: it only grows,
// whatever was written and however the writes were split.

#include <cstdint>
#include <optional>

namespace zelto::platform {

// Bytes of `socket`'s sent data acknowledged so far; nothing when the kernel does not tell.
std::optional<std::uint64_t> tcp_bytes_acked(int socket) noexcept;

}  // namespace zelto::platform

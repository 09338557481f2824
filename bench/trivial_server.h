#pragma once
// The reference of the centre benchmark: the least an HTTP/1.1 server on Boost.Beast can do, one
// io_context per thread with connections dealt round-robin, each GET answered "ok" keep-alive.

#include <cstdint>

namespace zelto::bench {

// Listens on 127.0.0.1 at a free port, calls `ready` with it, then serves until the process ends.
void serve_trivial(unsigned threads, void (*ready)(std::uint16_t port));

}  // namespace zelto::bench

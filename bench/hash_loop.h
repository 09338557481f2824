#pragma once
// The sign-in wave's real limit: the same PIN checks in a bare loop, as many at once as the PIN
// queue allows, on the server's cores, with the queue's reused Argon2 buffers.
// Thread contract: called from the benchmark's driving thread while no server runs.

#include <cstddef>
#include <string>
#include <vector>

#include "centre_seed.h"
#include "server_process.h"

namespace zelto::bench {

// Milliseconds for `count` PIN checks of the first seats against their hashes.
double hash_loop_ms(const std::vector<SeatLogin>& seats, const std::vector<std::string>& hashes,
                    std::size_t count, CoreRange cores);

}  // namespace zelto::bench

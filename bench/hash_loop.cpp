/*
 * Times `count` PIN verifications on the given cores: a pinned driver thread works out how many
 * may run at once, starts that many workers, which draw seat indexes from a shared counter, and
 * takes the time once all have joined.
 */
#include "hash_loop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "learner/learner.h"
#include "learner/pin_memory.h"
#include "learner/pin_queue.h"
#include "load_client.h"

namespace zelto::bench {

double hash_loop_ms(const std::vector<SeatLogin>& seats, const std::vector<std::string>& hashes,
                    std::size_t count, CoreRange cores) {
  double ms = 0;
  std::size_t slots = 0;
  // A thread of its own pinned to the server's cores, so the slots and the loop's threads see
  // the cores the server sees.
  std::thread driver([&] {
    pin_to(cores);
    constexpr std::size_t kBytesPerHash = std::size_t{19456} * 1024;
    slots = learner::PinQueue::slots_for_this_machine(kBytesPerHash);
    learner::pin_memory::keep_at_most(slots);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> wrong{0};
    const auto start = SteadyClock::now();
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < slots; ++t) {
      threads.emplace_back([&] {
        // Each `next++` hands an index to one worker, so no seat is checked twice: with 3 checks
        // and 2 workers, indexes 0, 1 and 2 are used, and 3 and 4 end the loops. `count` must not
        // exceed the size of either vector.
        for (std::size_t i = next++; i < count; i = next++) {
          if (!learner::verify_pin_blocking(seats[i].pin, hashes[i])) ++wrong;
        }
      });
    }
    for (auto& t : threads) t.join();
    ms = ms_between(start, SteadyClock::now());
    learner::pin_memory::give_back();
    if (wrong) std::fprintf(stderr, "hash loop: %zu PINs did not verify\n", wrong.load());
  });
  driver.join();
  std::printf("bare PIN check loop: %zu checks, %zu at once on %s, in %.0f ms\n", count, slots,
              cores.text().c_str(), ms);
  return ms;
}

}  // namespace zelto::bench

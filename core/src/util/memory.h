#pragma once
// Gives the allocator's free pages back to the system. glibc keeps freed memory in each thread's
// arena for reuse, so a burst of large short-lived values (sign-ins, exam starts, results) stays
// in the process long after the work is done unless something asks for it back.
// Thread contract: callable from any thread; the loop runs on the executor it is spawned on.

#include <boost/asio/awaitable.hpp>
#include <chrono>

namespace zelto::util {

// How often the running program gives free memory back.
inline constexpr std::chrono::seconds kGiveBackPeriod{1};

// Returns the free pages of every arena to the system; true when any page went back.
bool give_back_free_memory() noexcept;

// Calls give_back_free_memory once a period, for ever.
boost::asio::awaitable<void> give_back_memory_every(std::chrono::steady_clock::duration period);

}  // namespace zelto::util

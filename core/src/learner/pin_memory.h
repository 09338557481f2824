#pragma once
// Argon2's working memory: a small pool of page mappings reused from one hash to the next, in
// place of malloc (whose per-thread arenas keep every freed 19 MiB buffer). The pool keeps at
// most `kept` buffers, and gives their pages back to the system when the PIN queue goes idle.
// Thread contract: safe from any thread; the functions have libargon2's callback signatures.

#include <cstddef>
#include <cstdint>

namespace zelto::learner::pin_memory {

// How many free buffers the pool keeps (the PIN queue's slots); set once at start.
void keep_at_most(std::size_t kept);

int allocate(std::uint8_t** memory, std::size_t bytes);
void deallocate(std::uint8_t* memory, std::size_t bytes);

// Returns the pages of every free buffer to the system; the buffers stay mapped for reuse.
void give_back();

// Buffers mapped now (in use and free), for tests.
std::size_t mapped();

}  // namespace zelto::learner::pin_memory

/*
 * Hands Argon2 its working memory from page mappings that are reused between hashes. allocate
 * takes a free buffer of the right size or maps a new one; deallocate keeps it, or unmaps it once
 * enough are free. One mutex guards the list and counters, while mapping and unmapping run outside
 * it.
 */
#include "learner/pin_memory.h"

#include <argon2.h>
#include <sys/mman.h>

#include <mutex>
#include <vector>

namespace zelto::learner::pin_memory {
namespace {

struct Buffer {
  void* address;
  std::size_t bytes;
};

struct Pool {
  std::mutex mutex;
  std::size_t kept = 1;
  std::size_t mapped = 0;
  std::vector<Buffer> free;
};

Pool& pool() {
  static Pool instance;
  return instance;
}

void unmap(const Buffer& buffer) { ::munmap(buffer.address, buffer.bytes); }

}  // namespace

void keep_at_most(std::size_t kept) {
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  p.kept = kept;
}

int allocate(std::uint8_t** memory, std::size_t bytes) {
  auto& p = pool();
  {
    std::lock_guard lock(p.mutex);
    for (auto it = p.free.begin(); it != p.free.end(); ++it) {
      // Sizes must match exactly, so a stored hash with another memory cost does not get a buffer
      // of the wrong length.
      if (it->bytes != bytes) continue;
      *memory = static_cast<std::uint8_t*>(it->address);
      p.free.erase(it);
      return ARGON2_OK;
    }
  }
  void* address =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
  {
    std::lock_guard lock(p.mutex);
    ++p.mapped;
  }
  *memory = static_cast<std::uint8_t*>(address);
  return ARGON2_OK;
}

void deallocate(std::uint8_t* memory, std::size_t bytes) {
  auto& p = pool();
  const Buffer buffer{memory, bytes};
  {
    std::lock_guard lock(p.mutex);
    if (p.free.size() < p.kept) {
      p.free.push_back(buffer);
      return;
    }
    --p.mapped;
  }
  unmap(buffer);
}

void give_back() {
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  // The lock keeps allocate from handing out a buffer while its pages are dropped; the next use
  // finds zero-filled pages.
  for (const auto& buffer : p.free) ::madvise(buffer.address, buffer.bytes, MADV_DONTNEED);
}

std::size_t mapped() {
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  return p.mapped;
}

}  // namespace zelto::learner::pin_memory

// Argon2 PIN hashes in the PHC string form (read by phc.cpp).

#include <argon2.h>
#include <sodium.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "learner/learner.h"
#include "learner/phc.h"
#include "learner/pin_memory.h"
#include "learner/pin_queue.h"
#include "util/error.h"

namespace zelto::learner {

namespace {

// These costs apply to new hashes only: checking reads memory, passes and lanes from the stored
// string, so changing them leaves existing hashes checkable. The memory figure also sizes the
// queue: 19456 KiB is 19922944 bytes for one hash.
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kIterations = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string b64(const std::uint8_t* bytes, std::size_t size) {
  // The length libsodium reports includes the NUL: 16 salt bytes encode to 22 characters, so the
  // buffer starts at 23 and loses its last one. Left in, the NUL would end up inside the PHC
  // string.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The context only points at the PIN, salt and output buffer, so all three must stay alive and
// unmoved until argon2_ctx returns.
argon2_context context(std::string_view pin, phc::Bytes& salt, std::uint8_t* out,
                       std::size_t out_size, std::uint32_t memory, std::uint32_t iterations,
                       std::uint32_t lanes, std::uint32_t version) {
  // Zeroing leaves the secret and associated data null with length 0, so neither enters the hash.
  argon2_context ctx{};
  ctx.out = out;
  ctx.outlen = static_cast<std::uint32_t>(out_size);
  // Argon2 never writes the password unless asked to clear it, which we do not.
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(pin.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(pin.size());
  ctx.salt = salt.data();
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = iterations;
  ctx.m_cost = memory;
  // Lanes change the resulting hash, whereas the thread count below affects only how it is
  // computed.
  ctx.lanes = lanes;
  ctx.threads = 1;  // lanes run one after another: the pool already gives us parallelism
  ctx.version = version;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  // The two callbacks belong together: a block obtained from this pool has to go back through its
  // own deallocate.
  ctx.allocate_cbk = pin_memory::allocate;
  ctx.free_cbk = pin_memory::deallocate;
  return ctx;
}

// The queue's threads; the memory pool keeps one buffer per thread.
std::size_t pin_slots() {
  const auto slots = PinQueue::slots_for_this_machine(std::size_t{kMemoryKib} * 1024);
  pin_memory::keep_at_most(slots);
  return slots;
}

PinQueue& pin_queue() {
  // Built once, on first use, even if several threads arrive together. pin_slots runs before the
  // queue is constructed, so the pool's limit is already set by then.
  static PinQueue queue(pin_slots(), pin_memory::give_back);
  return queue;
}

}  // namespace

std::string hash_pin_blocking(std::string_view pin, util::RandomSource& random) {
  // Argon2 takes a 32-bit length; without this check the cast in context would silently shorten
  // the PIN, hashing only 4 bytes of one that is 2^32 + 4 long.
  if (pin.size() > std::numeric_limits<std::uint32_t>::max())
    throw Error("hash: password is too long");
  phc::Bytes salt(kSaltBytes);
  random.fill(salt);
  std::array<std::uint8_t, kHashBytes> hash{};
  auto ctx = context(pin, salt, hash.data(), hash.size(), kMemoryKib, kIterations, kLanes,
                     ARGON2_VERSION_13);
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) throw Error(std::string("hash: ") + argon2_error_message(rc));
  // Gives "$argon2id$v=19$m=19456,t=2,p=1$", then 22 salt characters, "$" and 43 hash characters,
  // 97 in all. The literal type and version must match the Argon2_id and ARGON2_VERSION_13 used
  // above.
  auto text = "$argon2id$v=19$m=" + std::to_string(kMemoryKib) +
              ",t=" + std::to_string(kIterations) + ",p=" + std::to_string(kLanes) + "$" +
              b64(salt.data(), salt.size()) + "$" + b64(hash.data(), hash.size());
  // Unlike a plain fill of a buffer about to die, sodium_memzero is not optimised away.
  sodium_memzero(hash.data(), hash.size());
  return text;
}

// A malformed string, parameters Argon2 rejects and a wrong PIN all give the same false.
bool verify_pin_blocking(std::string_view pin, std::string_view stored) {
  if (stored.empty() || pin.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  auto phc = phc::parse(stored);
  if (!phc) return false;
  // Argon2 mixes the output length into the hash, so a shorter result is no prefix of a longer
  // one: the PIN must be hashed to exactly the stored size. sodium_memcmp then takes the same time
  // wherever the bytes differ.
  phc::Bytes computed(phc->hash.size());
  auto ctx = context(pin, phc->salt, computed.data(), computed.size(), phc->memory, phc->iterations,
                     phc->lanes, phc->version);
  // argon2_ctx checks the parameters itself (memory at least 8 blocks per lane, lane and
  // salt limits) and fails on any it does not accept.
  const bool equal = argon2_ctx(&ctx, phc->type) == ARGON2_OK &&
                     sodium_memcmp(computed.data(), phc->hash.data(), computed.size()) == 0;
  sodium_memzero(computed.data(), computed.size());
  return equal;
}

asio::awaitable<std::string> hash_pin(const App& app, std::string pin) {
  auto* random = &app.random;
  // The work owns the PIN because it runs later on another thread, but it only borrows the App's
  // random source.
  auto work = [pin = std::move(pin), random] { return hash_pin_blocking(pin, *random); };
  co_return co_await pin_queue().run(std::nullopt, std::move(work));
}

asio::awaitable<bool> verify_pin(const App& /*app*/, std::string pin, std::string stored,
                                 std::optional<std::string> device) {
  auto work = [pin = std::move(pin), stored = std::move(stored)] {
    return verify_pin_blocking(pin, stored);
  };
  co_return co_await pin_queue().run(std::move(device), std::move(work));
}

}  // namespace zelto::learner

// Argon2 PIN hashes in the PHC string form. The string is parsed here rather than by libargon2's
// decoder so that the accepted forms are exactly ours (no version meaning 19, any Argon2
// variant, a 10 to 64-byte hash).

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
#include "util/async_semaphore.h"
#include "util/error.h"

namespace zelto::learner {

namespace {

constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kIterations = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kMinHashBytes = 10;
constexpr std::size_t kMaxHashBytes = 64;

using Bytes = std::vector<std::uint8_t>;

struct Phc {
  argon2_type type = Argon2_id;
  std::uint32_t version = ARGON2_VERSION_13;
  std::uint32_t memory = 0;
  std::uint32_t iterations = 0;
  std::uint32_t lanes = 0;
  Bytes salt;
  Bytes hash;
};

std::string b64(const std::uint8_t* bytes, std::size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Standard alphabet without padding; trailing bits must be zero (libsodium checks them).
std::optional<Bytes> unb64(std::string_view text) {
  Bytes out(text.size() * 3 / 4 + 1);
  std::size_t size = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// A PHC decimal: digits only, no sign, no leading zero, within 32 bits.
std::optional<std::uint32_t> decimal(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint32_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// "m=..,t=..,p=.." in any order, each exactly once, nothing else (no key id or data: we hash
// without a secret).
bool read_params(std::string_view text, Phc& phc) {
  std::optional<std::uint32_t> m, t, p;
  for (auto item : split(text, ',')) {
    auto eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    auto name = item.substr(0, eq);
    auto value = decimal(item.substr(eq + 1));
    if (!value) return false;
    auto* slot = name == "m" ? &m : name == "t" ? &t : name == "p" ? &p : nullptr;
    if (!slot || *slot) return false;
    *slot = *value;
  }
  if (!m || !t || !p) return false;
  phc.memory = *m;
  phc.iterations = *t;
  phc.lanes = *p;
  return true;
}

std::optional<Phc> parse_phc(std::string_view text) {
  auto parts = split(text, '$');
  // "", algorithm, [version], parameters, salt, hash
  if (parts.size() != 5 && parts.size() != 6) return std::nullopt;
  if (!parts[0].empty()) return std::nullopt;
  Phc phc;
  if (parts[1] == "argon2id") {
    phc.type = Argon2_id;
  } else if (parts[1] == "argon2i") {
    phc.type = Argon2_i;
  } else if (parts[1] == "argon2d") {
    phc.type = Argon2_d;
  } else {
    return std::nullopt;
  }
  std::size_t next = 2;
  if (parts.size() == 6) {
    auto version = parts[2];
    if (version.substr(0, 2) != "v=") return std::nullopt;
    auto number = decimal(version.substr(2));
    if (number == 16u) {
      phc.version = ARGON2_VERSION_10;
    } else if (number == 19u) {
      phc.version = ARGON2_VERSION_13;
    } else {
      return std::nullopt;
    }
    next = 3;
  }
  if (!read_params(parts[next], phc)) return std::nullopt;
  auto salt = unb64(parts[next + 1]);
  auto hash = unb64(parts[next + 2]);
  if (!salt || !hash) return std::nullopt;
  if (hash->size() < kMinHashBytes || hash->size() > kMaxHashBytes) return std::nullopt;
  phc.salt = std::move(*salt);
  phc.hash = std::move(*hash);
  return phc;
}

argon2_context context(std::string_view pin, Bytes& salt, std::uint8_t* out, std::size_t out_size,
                       std::uint32_t memory, std::uint32_t iterations, std::uint32_t lanes,
                       std::uint32_t version) {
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
  ctx.lanes = lanes;
  ctx.threads = 1;  // lanes run one after another: the pool already gives us parallelism
  ctx.version = version;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  return ctx;
}

util::AsyncSemaphore& pin_gate() {
  static util::AsyncSemaphore gate(kConcurrentPinHashes);
  return gate;
}

}  // namespace

std::string hash_pin_blocking(std::string_view pin, util::RandomSource& random) {
  if (pin.size() > std::numeric_limits<std::uint32_t>::max())
    throw Error("hash: password is too long");
  Bytes salt(kSaltBytes);
  random.fill(salt);
  std::array<std::uint8_t, kHashBytes> hash{};
  auto ctx = context(pin, salt, hash.data(), hash.size(), kMemoryKib, kIterations, kLanes,
                     ARGON2_VERSION_13);
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) throw Error(std::string("hash: ") + argon2_error_message(rc));
  auto text = "$argon2id$v=19$m=" + std::to_string(kMemoryKib) +
              ",t=" + std::to_string(kIterations) + ",p=" + std::to_string(kLanes) + "$" +
              b64(salt.data(), salt.size()) + "$" + b64(hash.data(), hash.size());
  sodium_memzero(hash.data(), hash.size());
  return text;
}

bool verify_pin_blocking(std::string_view pin, std::string_view stored) {
  if (stored.empty() || pin.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  auto phc = parse_phc(stored);
  if (!phc) return false;
  Bytes computed(phc->hash.size());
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
  auto permit = co_await pin_gate().acquire();
  auto* random = &app.random;
  auto work = [pin = std::move(pin), random] { return hash_pin_blocking(pin, *random); };
  co_return co_await util::blocking(app.db.blocking, std::move(work));
}

asio::awaitable<bool> verify_pin(const App& app, std::string pin, std::string stored) {
  auto permit = co_await pin_gate().acquire();
  auto work = [pin = std::move(pin), stored = std::move(stored)] {
    return verify_pin_blocking(pin, stored);
  };
  co_return co_await util::blocking(app.db.blocking, std::move(work));
}

}  // namespace zelto::learner

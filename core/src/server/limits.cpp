#include "server/limits.h"

#include <sys/resource.h>

#include <algorithm>

namespace zelto::server {
namespace {

// Descriptors kept for the store's connections and files, logs and pictures being sent.
constexpr std::size_t kReservedFiles = 256;
constexpr std::size_t kFewestConnections = 64;

}  // namespace

std::size_t Limits::total_connections_for_file_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
    return 65'536;
  }
  const auto limit = static_cast<std::size_t>(files.rlim_cur);
  return std::max(kFewestConnections, limit > kReservedFiles ? limit - kReservedFiles : 0);
}

std::optional<ConnectionTable::Slot> ConnectionTable::admit(boost::asio::ip::address_v4 address) {
  const auto key = address.to_uint();
  std::lock_guard lock(mutex_);
  if (open_ >= total_) return std::nullopt;
  auto& count = by_address_[key];
  if (count >= per_address_) return std::nullopt;
  ++count;
  ++open_;
  return Slot(this, key);
}

void ConnectionTable::release(std::uint32_t address) {
  std::lock_guard lock(mutex_);
  --open_;
  const auto found = by_address_.find(address);
  if (--found->second == 0) by_address_.erase(found);
}

bool BodyBudget::Lease::grow(std::size_t bytes) {
  if (!owner_->take(bytes)) return false;
  held_ += bytes;
  return true;
}

bool BodyBudget::take(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes > free_) return false;
  free_ -= bytes;
  return true;
}

void BodyBudget::give_back(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  free_ += bytes;
}

}  // namespace zelto::server

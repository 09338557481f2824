/*
 * Sets the process's open-file limit and counts what clients hold against fixed caps. The
 * connection cap is worked out from the file limit, so the limit has to be raised before a Limits
 * is built. Connections and body bytes follow one pattern: a mutex guards a total and a
 * per-address map, taking checks both caps before counting anything, and the Slot or Lease gives
 * its amount back when destroyed.
 */
#include "server/limits.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/descriptor_table.h"
#include "util/log.h"

namespace zelto::server {
namespace {

// Descriptors kept for the store's connections and files, logs and pictures being sent.
constexpr std::size_t kReservedFiles = 256;
constexpr std::size_t kFewestConnections = 64;
// Far beyond any classroom, and the kernel's descriptor table stays small.
constexpr rlim_t kMostFiles = 65'536;
// A thousand phones with three connections each, as phone browsers keep them.
constexpr std::size_t kClassroomConnections = 3'000;
// About 340 phones at three connections each: a class of 200 behind one router, with room.
constexpr std::size_t kAddressShare = 1'024;

}  // namespace

Limits raise_open_file_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    const rlim_t wanted = std::min(files.rlim_max, kMostFiles);  // RLIM_INFINITY is the largest
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
      rlimit raised = files;
      raised.rlim_cur = wanted;
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
        files = raised;
      } else {
        log::warn(log::target::kServer, "could not raise the open-file limit: {}",
                  std::strerror(errno));
      }
    }
  }
  // A class connecting must never wait for the table to grow (see descriptor_table.h).
  const rlim_t table =
      files.rlim_cur == RLIM_INFINITY ? kMostFiles : std::min(files.rlim_cur, kMostFiles);
  if (!platform::reserve_descriptor_table(static_cast<std::size_t>(table))) {
    log::warn(log::target::kServer, "could not reserve {} descriptors: {}", table,
              std::strerror(errno));
  }
  // Must come after setrlimit, because the default of total reads the soft limit in force at this
  // moment. At 65,536 it gives 65,280 connections and an address share of 1,024.
  Limits limits;
  const auto hard =
      files.rlim_max == RLIM_INFINITY ? std::string("unlimited") : std::to_string(files.rlim_max);
  log::info(log::target::kServer, "open-file limit {} (hard {}): {} connections", files.rlim_cur,
            hard, limits.total);
  if (limits.total < kClassroomConnections) {
    log::warn(log::target::kServer,
              "open-file limit {} is too low for a classroom: this computer can hold {} "
              "connections, about {} phones",
              files.rlim_cur, limits.total, limits.total / 3);
  }
  return limits;
}

std::size_t Limits::total_connections_for_file_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
    return 65'536;
  }
  const auto limit = static_cast<std::size_t>(files.rlim_cur);
  // The comparison keeps the unsigned subtraction from wrapping at small limits. A limit of 1,024
  // gives 768 connections; 300 would leave 44, so the floor of 64 applies.
  return std::max(kFewestConnections, limit > kReservedFiles ? limit - kReservedFiles : 0);
}

std::size_t Limits::address_share(std::size_t total) {
  return std::min(kAddressShare, total / 2);
}

std::optional<ConnectionTable::Slot> ConnectionTable::admit(boost::asio::ip::address_v4 address) {
  const auto key = address.to_uint();
  std::lock_guard lock(mutex_);
  // Tested before the map is touched, so a full table gains no entry for a new address.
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
  // Dropping the entry at zero keeps the map down to addresses with open connections.
  if (--found->second == 0) by_address_.erase(found);
}

bool BodyBudget::Lease::grow(std::size_t bytes) {
  if (!owner_->take(address_, bytes)) return false;
  held_ += bytes;
  return true;
}

bool BodyBudget::take(std::uint32_t address, std::size_t bytes) {
  // Zero bytes make no entry, and give_back skips zero too, since a lease that never grew may have
  // no entry to find.
  if (bytes == 0) return true;
  std::lock_guard lock(mutex_);
  if (bytes > free_) return false;
  const auto found = by_address_.find(address);
  const std::size_t held = found == by_address_.end() ? 0 : found->second;
  // held never exceeds the share, so this subtraction cannot wrap. With a 4 MiB share and 3 MiB
  // held, asking for 2 MiB is refused even when the whole budget has room.
  if (bytes > per_address_ - held) return false;
  if (found == by_address_.end()) {
    by_address_.emplace(address, bytes);
  } else {
    found->second += bytes;
  }
  free_ -= bytes;
  return true;
}

void BodyBudget::give_back(std::uint32_t address, std::size_t bytes) {
  if (bytes == 0) return;
  std::lock_guard lock(mutex_);
  free_ += bytes;
  const auto found = by_address_.find(address);
  if ((found->second -= bytes) == 0) by_address_.erase(found);
}

}  // namespace zelto::server

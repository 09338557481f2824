#pragma once
// What one hostile client on the centre's network can hold: how long a request may take to
// arrive and a reply may wait for its reader, how long an idle connection stays open, how many
// connections one address and all addresses may keep, and how many bytes of request bodies one
// address and all addresses may have buffered at once.
// Thread contract: ConnectionTable and BodyBudget are safe from any thread; their slots and
// leases give back what they hold when destroyed, on any thread.

#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace zelto::server {

struct Limits {
  // From a request's first byte to its last; also how long a client may go without taking any
  // of a reply being written.
  std::chrono::milliseconds request_time{std::chrono::seconds(30)};
  // Between requests on a kept-alive connection (the learner app heartbeats every 20 s).
  std::chrono::milliseconds idle_time{std::chrono::seconds(120)};
  std::size_t total = total_connections_for_file_limit();
  // One address's connections. A router in NAT mode puts a whole class behind one address, so
  // the share is far above a class's 600 (200 phones keep about 3 each); half of `total` at most,
  // so that one hostile address can never take every place.
  std::size_t per_address = address_share(total);
  std::size_t body_bytes = 64u << 20;
  // One address's share of body_bytes: two bodies of the largest size.
  std::size_t body_bytes_per_address = 4u << 20;

  // The process's open-file limit less room for the store, its journal and pictures being sent.
  static std::size_t total_connections_for_file_limit();
  // 1,024 connections, or half of `total` when that is less.
  static std::size_t address_share(std::size_t total);
};

// Raises the process's soft open-file limit to its hard one (at most 65,536), sizes the
// descriptor table for it at once, logs the limit and the connections it allows, and warns when
// that is too few for a classroom. The limits of a
// learner server started afterwards, their connection cap from the raised limit.
Limits raise_open_file_limit();

// Open connections by client address, within the two caps.
class ConnectionTable {
 public:
  class Slot {
   public:
    Slot(ConnectionTable* owner, std::uint32_t address) : owner_(owner), address_(address) {}
    Slot(Slot&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), address_(other.address_) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner_) owner_->release(address_);
    }

   private:
    ConnectionTable* owner_;
    std::uint32_t address_;
  };

  ConnectionTable(std::size_t per_address, std::size_t total)
      : per_address_(per_address), total_(total) {}
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // A place for one more connection from `address`; nothing when a cap is reached.
  std::optional<Slot> admit(boost::asio::ip::address_v4 address);

 private:
  void release(std::uint32_t address);

  const std::size_t per_address_;
  const std::size_t total_;
  std::mutex mutex_;
  std::size_t open_ = 0;
  std::unordered_map<std::uint32_t, std::size_t> by_address_;
};

// Bytes of request bodies being read, shared by every connection, of which one address may hold
// only its share.
class BodyBudget {
 public:
  class Lease {
   public:
    Lease(BodyBudget* owner, std::uint32_t address) : owner_(owner), address_(address) {}
    Lease(Lease&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          address_(other.address_),
          held_(std::exchange(other.held_, 0)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (owner_) owner_->give_back(address_, held_);
    }
    // Takes `bytes` more; false (and nothing taken) when the budget or the address's share is
    // spent.
    bool grow(std::size_t bytes);
    std::size_t held() const { return held_; }

   private:
    BodyBudget* owner_;
    std::uint32_t address_;
    std::size_t held_ = 0;
  };

  BodyBudget(std::size_t bytes, std::size_t per_address)
      : free_(bytes), per_address_(per_address) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  Lease lease(boost::asio::ip::address_v4 address) { return Lease(this, address.to_uint()); }

 private:
  bool take(std::uint32_t address, std::size_t bytes);
  void give_back(std::uint32_t address, std::size_t bytes);

  std::mutex mutex_;
  std::size_t free_;
  const std::size_t per_address_;
  // Bytes held by each address that holds any.
  std::unordered_map<std::uint32_t, std::size_t> by_address_;
};

}  // namespace zelto::server

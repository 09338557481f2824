#pragma once
// What one hostile client on the centre's network can hold: how long a request may take to
// arrive, how long an idle connection stays open, how many connections one address and all
// addresses may keep, and how many bytes of request bodies may be buffered at once.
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
  // From a request's first byte to its last.
  std::chrono::milliseconds request_time{std::chrono::seconds(30)};
  // Between requests on a kept-alive connection (the learner app heartbeats every 20 s).
  std::chrono::milliseconds idle_time{std::chrono::seconds(120)};
  std::size_t per_address = 64;
  std::size_t total = total_connections_for_file_limit();
  std::size_t body_bytes = 64u << 20;

  // The process's open-file limit less room for the store, its journal and pictures being sent.
  static std::size_t total_connections_for_file_limit();
};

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

// Bytes of request bodies being read, shared by every connection.
class BodyBudget {
 public:
  class Lease {
   public:
    explicit Lease(BodyBudget* owner) : owner_(owner) {}
    Lease(Lease&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), held_(std::exchange(other.held_, 0)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (owner_) owner_->give_back(held_);
    }
    // Takes `bytes` more; false (and nothing taken) when the budget is spent.
    bool grow(std::size_t bytes);
    std::size_t held() const { return held_; }

   private:
    BodyBudget* owner_;
    std::size_t held_ = 0;
  };

  explicit BodyBudget(std::size_t bytes) : free_(bytes) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  Lease lease() { return Lease(this); }

 private:
  bool take(std::size_t bytes);
  void give_back(std::size_t bytes);

  std::mutex mutex_;
  std::size_t free_;
};

}  // namespace zelto::server

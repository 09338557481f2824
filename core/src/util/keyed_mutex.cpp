#include "util/keyed_mutex.h"

namespace zelto::util {

KeyedMutex::Guard::~Guard() {
  if (!held_) return;  // moved from
  // Hand the key on first, so the entry is still counted while the next holder wakes.
  held_.reset();
  owner_->release(key_);
}

asio::awaitable<KeyedMutex::Guard> KeyedMutex::lock(std::string key) {
  Entry* entry = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto& slot = entries_[key];
    if (!slot) slot = std::make_unique<Entry>();
    ++slot->users;
    entry = slot.get();
  }
  // The entry stays while users > 0, and this caller is one of them.
  AsyncMutex::Guard held = co_await entry->mutex.lock();
  co_return Guard(this, std::move(key), std::move(held));
}

std::size_t KeyedMutex::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t KeyedMutex::users(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  return found == entries_.end() ? 0 : found->second->users;
}

void KeyedMutex::release(const std::string& key) {
  std::unique_ptr<Entry> gone;
  std::lock_guard lock(mutex_);
  auto found = entries_.find(key);
  if (found != entries_.end() && --found->second->users == 0) {
    gone = std::move(found->second);
    entries_.erase(found);
  }
}

}  // namespace zelto::util

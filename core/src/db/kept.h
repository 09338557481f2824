#pragma once
// Values read from the store and kept with one connection for as long as the store has not
// changed: a read transaction checks the connection's data version once (the cost of taking the
// read lock, which it pays anyway) and skips the reads whose results it still holds.
// Thread contract: belongs to its connection; one thread at a time.

#include <any>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/text.h"

namespace zelto::db {

class KeptReads {
 public:
  // Beyond this many values the connection starts over rather than grow.
  static constexpr std::size_t kLimit = 1024;

  // Forgets every value when `version` (PRAGMA data_version of the connection, read inside the
  // caller's read transaction) differs from the one the values were read under.
  void revalidate(std::int64_t version) {
    if (version == version_) return;
    values_.clear();
    version_ = version;
  }

  template <class T>
  const T* find(std::string_view key) const {
    const auto found = values_.find(key);
    return found == values_.end() ? nullptr : std::any_cast<T>(&found->second);
  }

  template <class T>
  const T& keep(std::string key, T value) {
    if (values_.size() >= kLimit) values_.clear();
    auto& slot = values_.insert_or_assign(std::move(key), std::move(value)).first->second;
    return *std::any_cast<T>(&slot);
  }

 private:
  std::int64_t version_ = -1;  // no data version is negative
  std::unordered_map<std::string, std::any, util::TextHash, std::equal_to<>> values_;
};

}  // namespace zelto::db

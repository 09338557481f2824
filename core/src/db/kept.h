#pragma once
// Values read from the store and kept with one connection for as long as the store has not
// changed. A read transaction checks the connection's data version once and skips the reads whose
// results it still holds; while the WAL index header reads as it did before that transaction, no
// connection has committed since and the values serve without a transaction at all.
// Thread contract: belongs to its connection; one thread at a time.

#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/wal_header.h"
#include "util/text.h"

namespace zelto::db {

class KeptReads {
 public:
  // Beyond this many values the connection starts over rather than grow.
  static constexpr std::size_t kLimit = 1024;

  // Forgets every value when `version` (PRAGMA data_version of the connection, read inside the
  // caller's read transaction) differs from the one the values were read under. `before` is the
  // WAL index header as read before that transaction began.
  void revalidate(std::int64_t version, const std::optional<WalHeader>& before) {
    header_ = before;
    if (version == version_) return;
    values_.clear();
    version_ = version;
  }

  // True when the header read `now` shows no commit since the last revalidation.
  bool current(const std::optional<WalHeader>& now) const { return now && now == header_; }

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
  std::optional<WalHeader> header_;
  std::unordered_map<std::string, std::any, util::TextHash, std::equal_to<>> values_;
};

}  // namespace zelto::db

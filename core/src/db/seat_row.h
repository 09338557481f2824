#pragma once
// A row of the Seat table as the program reads it, and the practice figures per seat.
// Plain values: no lock, no lifetime beyond their owner's.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace zelto::repo {

struct SeatRow {
  std::string id;
  std::int64_t number = 0;
  std::optional<std::string> student_id;
  std::optional<std::string> username;  // a seat without one has no holder
  std::optional<std::string> full_name;
  std::optional<std::string> class_name;
  std::optional<std::string> assigned_at;
  std::optional<std::string> assigned_by;
  std::optional<std::string> pin_hash;  // argon2id PHC string
  std::int64_t pin_fails = 0;
  std::optional<std::string> pin_locked_until;
  std::optional<std::string> spelling_json;  // a pending name-correction request as JSON text
  std::optional<std::string> left_at;

  bool operator==(const SeatRow&) const = default;
};

// A seat's finished sessions: how many, and the latest startedAt among them.
struct PracticeStats {
  std::int64_t finished = 0;
  std::string last_practice_at;

  bool operator==(const PracticeStats&) const = default;
};

// By seat id; only seats with at least one finished session have an entry.
using SeatPracticeStats = std::unordered_map<std::string, PracticeStats>;

}  // namespace zelto::repo

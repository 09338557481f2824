/*
 * Turns the stored sessions of a competition into a ranked leaderboard. list_boards and
 * board_by_id fetch seats and competitions and hand them to board, which loads the sessions,
 * builds unranked rows, then sorts, ranks and counts them. Scores and counts are read out of
 * stored JSON texts through a memo shared by the whole process. Ranking relies on the sort having
 * put finished rows first.
 */
#include "competition/board.h"

#include "app/app.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <mutex>
#include <nlohmann/json.hpp>

#include "db/repo_competitions.h"
#include "db/repo_seats.h"
#include "exam/mark.h"
#include "exam/view.h"
#include "util/error.h"
#include "util/number.h"

namespace zelto::competition {

namespace {

// What a stored text reads as, remembered by a keyed hash of the text: every poll of a board
// reads each attempt's texts again, but a finished attempt's texts never change, so only their
// first reading parses them. The hash key is random per process, so nobody who can put words
// into a result (a typed answer) can aim two different texts at one entry.
class TextMemo {
 public:
  // Part of the key because one text can read differently by kind: `["a","b"]` counts 2 as a paper
  // but 0 as answers, which must be an object.
  enum class Kind : std::uint8_t { Result, Answers, Paper };
  // Results use both numbers, total and out_of; the two counting readers leave the second at 0.
  struct Value {
    std::int64_t first = 0;
    std::int64_t second = 0;
  };

  // sodium_init returns 1 when the library is already set up, so only a negative value is a
  // failure. It must run before the key is generated.
  TextMemo() {
    if (sodium_init() < 0) throw Error("initialise the board memo");
    crypto_shorthash_keygen(key_.data());
  }

  // The lock is not held while `read` runs, so a long parse does not block other lookups. Two
  // threads may then parse the same new text at once, which costs time but gives the same value,
  // as the readers depend on the text alone. Values are returned as copies, so clearing the map
  // cannot affect a caller.
  template <class Read>
  Value get(Kind kind, std::string_view text, Read read) {
    const Key key{hash(text), text.size(), kind};
    {
      std::lock_guard lock(mutex_);
      auto found = values_.find(key);
      if (found != values_.end()) return found->second;
    }
    const Value value = read(text);
    std::lock_guard lock(mutex_);
    // Entries of texts no longer stored are never looked up again; starting afresh now and then
    // bounds the memory without tracking them.
    if (values_.size() >= kMostEntries) values_.clear();
    // Does nothing if another thread stored this key in the meantime.
    values_.emplace(key, value);
    return value;
  }

 private:
  // 2^17 is 131072 entries, counted over all three kinds together.
  static constexpr std::size_t kMostEntries = std::size_t{1} << 17;

  struct Key {
    std::uint64_t hash;
    std::size_t size;
    Kind kind;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    // The keyed hash is already well spread, so it serves as the bucket hash unchanged.
    std::size_t operator()(const Key& key) const noexcept { return key.hash; }
  };

  // Packs the output bytes into one integer, first byte highest. The byte order is free to choose,
  // since the value is used only inside this process.
  std::uint64_t hash(std::string_view text) const {
    std::array<unsigned char, crypto_shorthash_BYTES> out{};
    crypto_shorthash(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     key_.data());
    std::uint64_t value = 0;
    for (unsigned char byte : out) value = (value << 8) | byte;
    return value;
  }

  std::array<unsigned char, crypto_shorthash_KEYBYTES> key_{};
  std::mutex mutex_;
  std::unordered_map<Key, Value, KeyHash> values_;
};

// Built on first use, which C++ makes thread-safe. If the constructor throws, that caller gets the
// error and the next call tries again.
TextMemo& memo() {
  static TextMemo instance;
  return instance;
}

// Failures become zeros here, inside the reader, so the memo remembers them too and a broken text
// is not parsed again at each poll.
TextMemo::Value read_totals(std::string_view text) {
  try {
    const exam::ResultView result = exam::read_result(text);
    return {result.total, result.out_of};
  } catch (const std::exception&) {
    return {};
  }
}

TextMemo::Value read_answer_count(std::string_view text) {
  try {
    const auto answers = json::from_text<nlohmann::json>(text);
    // An array also has a size, so without this test it would be counted as answers.
    // `{"q1":"A","q2":"C"}` gives 2.
    if (!answers.is_object()) return {};
    return {static_cast<std::int64_t>(answers.size()), 0};
  } catch (const std::exception&) {
    return {};
  }
}

TextMemo::Value read_paper_count(std::string_view text) {
  try {
    return {static_cast<std::int64_t>(json::from_text<std::vector<std::string>>(text).size()), 0};
  } catch (const std::exception&) {
    return {};
  }
}

// The sort key of a percent: numbers by value, higher first, and every NaN after every number
// as one class, so the order stays a strict weak ordering.
std::partial_ordering percent_order(double a, double b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) return a_nan <=> b_nan;
  // The operands are swapped to put higher first: for 80 against 65 this yields less, so 80 sorts
  // ahead.
  return b <=> a;
}

std::int64_t rounded_time(const LeaderboardRow& row) {
  return util::round_to_i64(row.time_used_sec);
}

// Absent first, then byte order.
std::weak_ordering text_order(const std::optional<std::string>& a,
                              const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) {
    return a.has_value() ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  if (!a) return std::weak_ordering::equivalent;
  return a->compare(*b) <=> 0;
}

// Percent and rounded time decide the place; submission time and name only fix the display order
// of rows that tie on both. Comparing the raw seconds here would disagree with the tie test in
// rank_rows.
bool board_before(const LeaderboardRow& a, const LeaderboardRow& b) {
  if (a.writing != b.writing) return !a.writing;
  if (auto c = percent_order(a.percent, b.percent); c != 0) return c < 0;
  if (auto c = rounded_time(a) <=> rounded_time(b); c != 0) return c < 0;
  if (auto c = text_order(a.submitted_at, b.submitted_at); c != 0) return c < 0;
  return a.full_name.compare(b.full_name) < 0;
}

}  // namespace

StoredCounts stored_counts(const repo::SessionRow& session) {
  StoredCounts counts;
  // A session without a result keeps total and out_of at 0, which percent_of turns into 0 percent.
  if (session.result_json) {
    const auto totals = memo().get(TextMemo::Kind::Result, *session.result_json, read_totals);
    counts.total = totals.first;
    counts.out_of = totals.second;
  }
  counts.answered =
      memo().get(TextMemo::Kind::Answers, session.answers_json, read_answer_count).first;
  counts.questions =
      memo().get(TextMemo::Kind::Paper, session.question_ids_json, read_paper_count).first;
  return counts;
}

// Keeps one decimal: 37 of 60 is 616.67 after scaling, rounds to 617 and gives 61.7.
double percent_of(std::int64_t total, std::int64_t out_of) {
  if (out_of < 1) return 0;
  return std::round(static_cast<double>(total) / static_cast<double>(out_of) * 1000.0) / 10.0;
}

std::vector<LeaderboardRow> board_rows(const std::vector<repo::SessionRow>& sessions,
                                       state::LiveState& live, const SeatClasses& classes) {
  std::vector<LeaderboardRow> rows;
  rows.reserve(sessions.size());
  for (const repo::SessionRow& session : sessions) {
    LeaderboardRow row;
    row.session_id = session.id;
    row.seat_id = session.seat_id;
    row.submitted_at = session.submitted_at;
    row.full_name = session.display_name.value_or("");
    if (session.seat_id) {
      auto found = classes.find(*session.seat_id);
      if (found != classes.end()) row.class_name = found->second;
    }
    row.writing = session.status == exam::kInProgress;
    const StoredCounts counts = stored_counts(session);
    row.total = counts.total;
    row.out_of = counts.out_of;
    row.percent = percent_of(counts.total, counts.out_of);
    // An attempt in progress takes its time from the live timers, with the stored time passed
    // along; a finished one uses the stored time alone.
    row.time_used_sec = row.writing ? state::timer_elapsed(live, session.id, session.time_used_sec)
                                    : session.time_used_sec;
    row.answered = counts.answered;
    row.questions = counts.questions;
    rows.push_back(std::move(row));
  }
  return rows;
}

void rank_rows(std::vector<LeaderboardRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), board_before);
  // Stops at the first row still being written, since the sort puts those last; their rank stays
  // none.
  for (std::size_t i = 0; i < rows.size() && !rows[i].writing; ++i) {
    LeaderboardRow& row = rows[i];
    // Comparing with the previous row alone is enough because equal rows are adjacent. Copying its
    // rank carries a longer tie along, and the next distinct row takes its position, i + 1.
    const bool tie = i > 0 && row.percent == rows[i - 1].percent &&
                     rounded_time(row) == rounded_time(rows[i - 1]);
    row.rank = tie ? rows[i - 1].rank : static_cast<std::int64_t>(i + 1);
  }
}

// Does not sort, so call it after rank_rows to get the leaders. Fewer than n rows come back when
// not enough have finished.
std::vector<LeaderboardRow> finished_rows(const std::vector<LeaderboardRow>& rows, std::size_t n) {
  std::vector<LeaderboardRow> out;
  for (const LeaderboardRow& row : rows) {
    if (out.size() >= n) break;
    if (!row.writing) out.push_back(row);
  }
  return out;
}

SeatClasses seat_classes(const std::vector<learner::SeatView>& seats) {
  SeatClasses classes;
  for (const learner::SeatView& seat : seats) {
    if (seat.owner && seat.owner->class_name) classes[seat.id] = *seat.owner->class_name;
  }
  return classes;
}

// The seats are held by reference across the awaits, so the caller must keep them alive until the
// board is done.
asio::awaitable<Leaderboard> board(App& app, Competition competition,
                                   const std::vector<learner::SeatView>& seats) {
  const SeatClasses classes = seat_classes(seats);
  const auto sessions = co_await repo::competition_sessions(app.db, competition.id);
  Leaderboard out;
  out.rows = board_rows(sessions, app.live, classes);
  rank_rows(out.rows);
  out.done = std::count_if(out.rows.begin(), out.rows.end(),
                           [](const LeaderboardRow& row) { return !row.writing; });
  out.writing = static_cast<std::int64_t>(out.rows.size()) - out.done;
  out.eligible = std::count_if(seats.begin(), seats.end(), [&](const learner::SeatView& seat) {
    return is_eligible(competition.classes, seat);
  });
  // Moved last, because the eligible count above still reads the competition's classes.
  out.competition = std::move(competition);
  co_return out;
}

// load throws for an unknown id, so no seats are fetched in that case.
asio::awaitable<Leaderboard> board_by_id(App& app, std::string id) {
  Loaded loaded = co_await load(app, std::move(id));
  const auto seats = co_await app::seat_views(app);
  co_return co_await board(app, std::move(loaded.competition), seats);
}

// Seats are read once and shared by the boards, which are then built one after another. A
// competition text that cannot be read fails the whole list.
asio::awaitable<std::vector<Leaderboard>> list_boards(App& app) {
  const auto seats = co_await app::seat_views(app);
  const auto rows = co_await repo::list_competitions(app.db);
  std::vector<Leaderboard> boards;
  boards.reserve(rows.size());
  for (const repo::CompetitionRow& row : rows) {
    Competition competition = read_competition(row.json);
    boards.push_back(co_await board(app, std::move(competition), seats));
  }
  co_return boards;
}

}  // namespace zelto::competition

#pragma once
// What the running program knows besides the store and loses when it ends: the clocks of open
// exam sessions and their parsed progress, the learners signed in at the centre, and the question
// packs opened in memory.
// Thread contract: every operation is safe from any thread; each map has its own mutex, taken for
// one map step only (never across a wait, never two at once). Copies are handed out.
// Lifetime: a LiveState lives inside the App; the clock it is given must outlive it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/clock.h"
#include "util/posix_mutex.h"

namespace zelto::packs {
// An opened pack: its questions with their bodies opened, in stored order. Defined by the pack
// module; the cache below only shares it.
struct OpenedPack;
}  // namespace zelto::packs

namespace zelto::state {

// The clock of one open session. Elapsed = seconds + age of started (monotonic, so changing the
// computer's clock neither adds nor removes exam time).
struct LiveTimer {
  double seconds = 0;
  util::MonoTime started;
};

// One learner device signed in to a seat, by bearer token.
struct LiveSignIn {
  std::string seat_id;
  std::string username;
  std::string full_name;
  std::string machine;
  util::WallTime since;
  util::WallTime last_seen;

  bool operator==(const LiveSignIn&) const = default;
};

// The parsed paper and answers of an open session, each with the stored text it was read from
// (nothing before the first reading). An answer parses again only a text that no longer reads as
// kept here, so an entry never stands in for a row that changed.
struct LiveProgress {
  std::optional<std::string> question_ids_json;
  std::vector<std::string> question_ids;
  std::optional<std::string> answers_json;
  std::map<std::string, std::int64_t> answers;
  std::optional<std::string> typed_json;
  std::map<std::string, std::string> typed;
  std::optional<std::string> answer_seq_json;
  std::map<std::string, std::int64_t> answer_seq;
};

// Opened values by pack id, shared read-only. Each pack id has a generation that every forget
// (and clear) moves on; an opener notes the generation before it reads the store and its result
// is cached only if nothing was forgotten meanwhile, so a download or removal racing an opening
// cannot put stale questions back.
template <class T>
class PackCache {
 public:
  using Value = std::shared_ptr<const T>;
  using Generation = std::uint64_t;

  struct Lookup {
    Value value;            // null when the pack is not cached
    Generation generation;  // pass to offer() after opening the pack
  };

  Lookup lookup(const std::string& pack_id) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(pack_id);
    return {found == values_.end() ? nullptr : found->second, generation_of(pack_id)};
  }

  // Caches `opened` when the pack's generation is still `seen` and returns what the cache then
  // holds (an earlier opener's value when one got there first). When the pack was forgotten
  // since `seen`, nothing is cached and `opened` is returned to this caller alone.
  Value offer(const std::string& pack_id, Generation seen, Value opened) {
    std::lock_guard lock(mutex_);
    if (generation_of(pack_id) != seen) return opened;
    return values_.try_emplace(pack_id, std::move(opened)).first->second;
  }

  void forget(const std::string& pack_id) {
    std::lock_guard lock(mutex_);
    values_.erase(pack_id);
    generations_[pack_id] = ++counter_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    values_.clear();
    generations_.clear();
    base_ = ++counter_;
  }

 private:
  Generation generation_of(const std::string& pack_id) const {
    auto found = generations_.find(pack_id);
    return found == generations_.end() ? base_ : found->second;
  }

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Value> values_;
  // Every forget and clear draws a fresh number, so a generation never comes back.
  std::unordered_map<std::string, Generation> generations_;
  Generation base_ = 0;
  Generation counter_ = 0;
};

// The maps, each behind its own lock.
struct LiveState {
  explicit LiveState(const util::Clock& source = util::system_clock()) : clock(source) {}
  LiveState(const LiveState&) = delete;
  LiveState& operator=(const LiveState&) = delete;

  const util::Clock& clock;

  // Taken by every guarded request for a moment: spinning beats sleeping there.
  util::PosixMutex timers_mutex;
  std::unordered_map<std::string, LiveTimer> timers;  // by session id

  util::PosixMutex sign_ins_mutex;
  std::unordered_map<std::string, LiveSignIn> sign_ins;  // by bearer token

  PackCache<packs::OpenedPack> open_packs;  // by pack id

  // Beyond this many sessions an entry is dropped to make room: each holds a few kilobytes.
  static constexpr std::size_t kProgressLimit = 2048;
  std::mutex progress_mutex;
  std::unordered_map<std::string, LiveProgress> progress;  // by session id
};

// Elapsed seconds of a timer at `now`.
double elapsed(const LiveTimer& timer, util::MonoTime now);

// Session timers.
// Adds a timer started now when the session has none; an existing timer runs on unchanged.
void start_timer(LiveState& live, const std::string& session_id, double seconds_used);
// The timer's elapsed seconds, or `fallback` unchanged when the session has no timer.
double timer_elapsed(LiveState& live, const std::string& session_id, double fallback);
// Removes the timer, and the session's kept progress, and returns the timer's elapsed seconds;
// nothing when there was no timer.
std::optional<double> stop_timer(LiveState& live, const std::string& session_id);
// (session id, elapsed seconds) of every timer, in the map's own order.
std::vector<std::pair<std::string, double>> all_timers(LiveState& live);

// Learner sign-ins.
// Refreshes the entry's last_seen to now and returns a copy of it.
std::optional<LiveSignIn> find_sign_in(LiveState& live, const std::string& token);
// The seat of the token's entry, without refreshing lastSeen: for a guard that must check the
// store first.
std::optional<std::string> seat_of_sign_in(LiveState& live, const std::string& token);
// The first entry (map order) of the seat, exact comparison; last_seen is not touched.
std::optional<std::pair<std::string, LiveSignIn>> sign_in_of_seat(LiveState& live,
                                                                  const std::string& seat_id);
// Inserts or wholly replaces the token's entry.
void put_sign_in(LiveState& live, const std::string& token, LiveSignIn sign_in);
void end_sign_in(LiveState& live, const std::string& token);
// Removes every entry of the seat; returns how many.
std::size_t end_seat_sign_ins(LiveState& live, const std::string& seat_id);
// A copy of every entry (token, sign-in), in the map's own order.
std::vector<std::pair<std::string, LiveSignIn>> all_sign_ins(LiveState& live);
// Removes every entry whose last_seen is at or before `cutoff`; returns how many.
std::size_t end_sign_ins_seen_by(LiveState& live, util::WallTime cutoff);
void end_all_sign_ins(LiveState& live);

// Parsed progress. A step takes its session's entry out (an empty one when none is kept) and
// keeps it again once saved, so no two steps share one; a step that fails drops it.
LiveProgress take_progress(LiveState& live, const std::string& session_id);
void keep_progress(LiveState& live, const std::string& session_id, LiveProgress progress);

// Opened packs.
// Drops the pack's cached questions; the next opening reads the store afresh.
void forget_open_pack(LiveState& live, const std::string& pack_id);
void forget_all_open_packs(LiveState& live);

}  // namespace zelto::state

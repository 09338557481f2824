/*
 * Keeps exam timers, parsed progress, learner sign-ins and opened packs in the maps of one shared
 * LiveState. Callers get values or copies, so nothing they hold points into a map once its lock is
 * released. A timer stores only a starting point, and its time is worked out on each read. The
 * timekeeper's sweep reads the timers through all_timers, then prunes idle sign-ins by the
 * last_seen that find_sign_in refreshes.
 */
#include "state.h"

namespace zelto::state {

double elapsed(const LiveTimer& timer, util::MonoTime now) {
  auto age = now - timer.started;
  // Splits the age into whole seconds and a remainder: with 10 s already used and an age of 2.5 s,
  // the sum is 10 + 2 + 0.5 = 12.5.
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(age);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(age - whole);
  return timer.seconds + static_cast<double>(whole.count()) +
         static_cast<double>(nanos.count()) / 1e9;
}

void start_timer(LiveState& live, const std::string& session_id, double seconds_used) {
  auto now = live.clock.mono();
  std::lock_guard lock(live.timers_mutex);
  live.timers.try_emplace(session_id, LiveTimer{seconds_used, now});
}

double timer_elapsed(LiveState& live, const std::string& session_id, double fallback) {
  auto now = live.clock.mono();
  std::lock_guard lock(live.timers_mutex);
  auto found = live.timers.find(session_id);
  return found == live.timers.end() ? fallback : elapsed(found->second, now);
}

std::optional<double> stop_timer(LiveState& live, const std::string& session_id) {
  auto now = live.clock.mono();
  std::optional<double> seconds;
  {
    std::lock_guard lock(live.timers_mutex);
    auto found = live.timers.find(session_id);
    if (found != live.timers.end()) {
      seconds = elapsed(found->second, now);
      live.timers.erase(found);
    }
  }
  // The block above has released timers_mutex, so the two locks are never held together. Progress
  // goes even when no timer was found.
  std::lock_guard lock(live.progress_mutex);
  live.progress.erase(session_id);
  return seconds;
}

LiveProgress take_progress(LiveState& live, const std::string& session_id) {
  std::lock_guard lock(live.progress_mutex);
  // Extracting unlinks the entry without copying its maps; an absent session gives an empty node.
  auto node = live.progress.extract(session_id);
  return node ? std::move(node.mapped()) : LiveProgress{};
}

void keep_progress(LiveState& live, const std::string& session_id, LiveProgress progress) {
  std::lock_guard lock(live.progress_mutex);
  // Only a new id needs room: at 2048 entries it pushes out whichever comes first in hash order,
  // not the oldest, while a kept id is just replaced.
  if (live.progress.size() >= LiveState::kProgressLimit && !live.progress.contains(session_id))
    live.progress.erase(live.progress.begin());
  live.progress.insert_or_assign(session_id, std::move(progress));
}

std::vector<std::pair<std::string, double>> all_timers(LiveState& live) {
  // One reading serves the whole snapshot, so all the times refer to the same instant.
  auto now = live.clock.mono();
  std::lock_guard lock(live.timers_mutex);
  std::vector<std::pair<std::string, double>> snapshot;
  snapshot.reserve(live.timers.size());
  for (const auto& [id, timer] : live.timers) snapshot.emplace_back(id, elapsed(timer, now));
  return snapshot;
}

std::optional<LiveSignIn> find_sign_in(LiveState& live, const std::string& token) {
  auto now = live.clock.now();
  std::lock_guard lock(live.sign_ins_mutex);
  auto found = live.sign_ins.find(token);
  if (found == live.sign_ins.end()) return std::nullopt;
  found->second.last_seen = now;
  return found->second;
}

std::optional<std::string> seat_of_sign_in(LiveState& live, const std::string& token) {
  std::lock_guard lock(live.sign_ins_mutex);
  auto found = live.sign_ins.find(token);
  if (found == live.sign_ins.end()) return std::nullopt;
  return found->second.seat_id;
}

std::optional<std::pair<std::string, LiveSignIn>> sign_in_of_seat(LiveState& live,
                                                                  const std::string& seat_id) {
  std::lock_guard lock(live.sign_ins_mutex);
  // The map is keyed by token, so finding a seat means a linear scan.
  for (const auto& entry : live.sign_ins) {
    if (entry.second.seat_id == seat_id) return entry;
  }
  return std::nullopt;
}

void put_sign_in(LiveState& live, const std::string& token, LiveSignIn sign_in) {
  std::lock_guard lock(live.sign_ins_mutex);
  live.sign_ins.insert_or_assign(token, std::move(sign_in));
}

void end_sign_in(LiveState& live, const std::string& token) {
  std::lock_guard lock(live.sign_ins_mutex);
  live.sign_ins.erase(token);
}

std::size_t end_seat_sign_ins(LiveState& live, const std::string& seat_id) {
  std::lock_guard lock(live.sign_ins_mutex);
  return std::erase_if(live.sign_ins,
                       [&](const auto& entry) { return entry.second.seat_id == seat_id; });
}

std::vector<std::pair<std::string, LiveSignIn>> all_sign_ins(LiveState& live) {
  std::lock_guard lock(live.sign_ins_mutex);
  return {live.sign_ins.begin(), live.sign_ins.end()};
}

std::size_t end_sign_ins_seen_by(LiveState& live, util::WallTime cutoff) {
  std::lock_guard lock(live.sign_ins_mutex);
  // With the sweep's cutoff of now minus 600 s, an entry last seen exactly 600 s ago goes and one
  // seen 599 s ago stays.
  return std::erase_if(live.sign_ins,
                       [&](const auto& entry) { return entry.second.last_seen <= cutoff; });
}

void end_all_sign_ins(LiveState& live) {
  std::lock_guard lock(live.sign_ins_mutex);
  live.sign_ins.clear();
}

void forget_open_pack(LiveState& live, const std::string& pack_id) {
  // The cache locks itself. The generation moves on even for an uncached pack, which turns away an
  // opening already under way.
  live.open_packs.forget(pack_id);
}

void forget_all_open_packs(LiveState& live) { live.open_packs.clear(); }

}  // namespace zelto::state

/*
 * Checks the state kept in memory for session timers, unsaved progress, sign-ins and opened packs,
 * with no server or database behind it. The live cases share one manual clock with the state they
 * test, so time moves when a case moves it and exact figures can be expected. Timers follow
 * elapsed time and sign-ins the wall clock. The pack cache works in two steps: a lookup hands out
 * a generation, and an offer made later with that generation is stored unless the pack was
 * forgotten or the cache cleared in between.
 */
#include "state.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelto::state {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The clock is declared first because the state is built from it. A new fixture is made for each
// case, so nothing carries over.
struct LiveStateTest : ::testing::Test {
  util::ManualClock clock;
  LiveState live{clock};

  // The values follow the field order of the entry. Both times are the clock's present one, so
  // since and last_seen start equal, and cases can tell later whether last_seen moved.
  LiveSignIn sign_in(std::string seat_id) {
    return {std::move(seat_id),          "ada",       "Ada Obi",
            "Android phone at 10.0.0.7", clock.now(), clock.now()};
  }
};

TEST(TimerElapsed, AddsTheAgeWithNanosecondPrecision) {
  struct Case {
    double seconds;
    nanoseconds age;
    double expected;
  };
  // Expected is the seconds already used plus the age. The 100.000000001 row fails if the age is
  // rounded to milliseconds, since a double near 100 still resolves far less than a nanosecond.
  const Case cases[] = {
      {0, nanoseconds{0}, 0},
      {12.5, nanoseconds{0}, 12.5},
      {0, seconds{3} + nanoseconds{250'000'000}, 3.25},
      {100, nanoseconds{1}, 100.000000001},
      {30, seconds{1800}, 1830},
  };
  // Not zero, so a result computed from the present time instead of the difference would be 50
  // seconds off.
  const util::MonoTime start{seconds{50}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(elapsed(LiveTimer{c.seconds, start}, start + c.age), c.expected)
        << c.seconds << " + " << c.age.count() << "ns";
  }
}

TEST_F(LiveStateTest, TimerRunsFromItsFirstStartOnly) {
  // 10 seconds already used, plus 5 and 1.5 on the clock, make 16.5. Had the second start counted,
  // the answer would be 501.5; the fallback of 99 is not used while a timer exists.
  start_timer(live, "s1", 10);
  clock.advance(seconds{5});
  start_timer(live, "s1", 500);  // ignored: the running clock goes on
  clock.advance(milliseconds{1500});
  EXPECT_DOUBLE_EQ(timer_elapsed(live, "s1", 99), 16.5);
}

TEST_F(LiveStateTest, MissingTimerGivesTheFallbackExactly) {
  // Reading an unknown timer must not create one, which the empty snapshot confirms.
  EXPECT_EQ(timer_elapsed(live, "none", 42.125), 42.125);
  EXPECT_TRUE(all_timers(live).empty());
}

TEST_F(LiveStateTest, StopTimerReturnsElapsedOnce) {
  start_timer(live, "s1", 0);
  clock.advance(seconds{7});
  EXPECT_EQ(stop_timer(live, "s1"), std::optional<double>{7});
  // Stopping removes the timer, so a second stop has nothing to report and a later read returns
  // its fallback.
  EXPECT_EQ(stop_timer(live, "s1"), std::nullopt);
  EXPECT_EQ(timer_elapsed(live, "s1", 3), 3);
}

TEST_F(LiveStateTest, KeptProgressIsTakenOnceAndEndsWithItsSession) {
  LiveProgress kept;
  kept.answers_json = R"({"q1":2})";
  keep_progress(live, "s1", kept);
  // Taking moves the progress out of the map, so two steps cannot both work on the same copy.
  EXPECT_EQ(take_progress(live, "s1").answers_json, kept.answers_json);
  // Taken out: a second step finds nothing until the first keeps it again.
  EXPECT_EQ(take_progress(live, "s1").answers_json, std::nullopt);
  keep_progress(live, "s1", kept);
  // Ending the session ends its kept progress, with or without a running timer.
  stop_timer(live, "s1");
  EXPECT_EQ(take_progress(live, "s1").answers_json, std::nullopt);
  // The map stays within its limit.
  for (std::size_t i = 0; i <= LiveState::kProgressLimit; ++i)
    keep_progress(live, "s" + std::to_string(i), kept);
  // The loop keeps one more session than the limit, each under its own id, starting from an empty
  // map. The size is checked, not which entry gave way.
  EXPECT_EQ(live.progress.size(), LiveState::kProgressLimit);
}

TEST_F(LiveStateTest, AllTimersIsASnapshotOfEveryTimer) {
  start_timer(live, "a", 1);
  clock.advance(seconds{2});
  start_timer(live, "b", 0);
  clock.advance(seconds{1});
  auto snapshot = all_timers(live);
  // Sorted first, as the snapshot promises no order. Timer a has 1 + 2 + 1 = 4 seconds, and b,
  // started two seconds later from 0, has 1.
  std::sort(snapshot.begin(), snapshot.end());
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[0], (std::pair<std::string, double>{"a", 4}));
  EXPECT_EQ(snapshot[1], (std::pair<std::string, double>{"b", 1}));
  // A snapshot reads the timers without stopping them.
  EXPECT_EQ(live.timers.size(), 2u);
}

TEST_F(LiveStateTest, TimerIgnoresWallClockChanges) {
  start_timer(live, "s1", 0);
  // Sets the wall clock back five hours. A timer based on it would show minus 18,000 seconds; it
  // must stay at 0.
  clock.set(clock.now() - std::chrono::hours{5});
  EXPECT_EQ(timer_elapsed(live, "s1", 0), 0);
}

TEST_F(LiveStateTest, FindSignInRefreshesLastSeenOnly) {
  EXPECT_EQ(find_sign_in(live, "unknown"), std::nullopt);
  // A failed lookup leaves no empty entry behind.
  EXPECT_TRUE(live.sign_ins.empty());

  auto since = clock.now();
  put_sign_in(live, "t1", sign_in("seat-1"));
  clock.advance(seconds{3});
  // The result is a copy that already carries the refreshed time. It keeps its 3 seconds when the
  // next lookup, a millisecond later, moves the stored entry on.
  auto first = find_sign_in(live, "t1");
  clock.advance(milliseconds{1});
  auto second = find_sign_in(live, "t1");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->since, since);
  EXPECT_EQ(second->since, since);
  EXPECT_EQ(first->last_seen, since + seconds{3});
  EXPECT_LT(first->last_seen, second->last_seen);
  EXPECT_EQ(live.sign_ins.at("t1").last_seen, second->last_seen);
}

TEST_F(LiveStateTest, PutSignInReplacesTheWholeEntry) {
  put_sign_in(live, "t1", sign_in("seat-1"));
  clock.advance(seconds{60});
  auto newer = sign_in("seat-2");
  newer.machine = "Windows computer at 10.0.0.9";
  put_sign_in(live, "t1", newer);
  // Compares every field, so a start time or machine left over from the older entry would fail.
  EXPECT_EQ(live.sign_ins.at("t1"), newer);
}

TEST_F(LiveStateTest, SignInOfSeatComparesExactlyAndLeavesLastSeen) {
  put_sign_in(live, "t1", sign_in("Seat-A"));
  clock.advance(seconds{5});
  // Seat ids differing in case are different seats.
  EXPECT_EQ(sign_in_of_seat(live, "seat-a"), std::nullopt);
  auto found = sign_in_of_seat(live, "Seat-A");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, "t1");
  // Five seconds have passed, yet last_seen still equals since: looking a sign-in up by seat does
  // not count as activity, unlike finding it by token.
  EXPECT_EQ(found->second.last_seen, found->second.since);
}

TEST_F(LiveStateTest, EndSeatSignInsRemovesOnlyThatSeat) {
  EXPECT_EQ(end_seat_sign_ins(live, "seat-1"), 0u);
  put_sign_in(live, "t1", sign_in("seat-1"));
  put_sign_in(live, "t2", sign_in("seat-1"));
  put_sign_in(live, "t3", sign_in("seat-2"));
  // The result is the number removed; a seat with no sign-ins gives 0, as above.
  EXPECT_EQ(end_seat_sign_ins(live, "seat-1"), 2u);
  auto rest = all_sign_ins(live);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].first, "t3");

  end_sign_in(live, "t3");
  // Ending a token that is already gone does nothing.
  end_sign_in(live, "t3");
  EXPECT_TRUE(all_sign_ins(live).empty());
}

TEST_F(LiveStateTest, EndSignInsSeenByRemovesAtOrBeforeTheCutoff) {
  put_sign_in(live, "old", sign_in("seat-1"));
  clock.advance(seconds{1});
  put_sign_in(live, "recent", sign_in("seat-2"));
  clock.advance(seconds{599});
  // The clock stands at 600 seconds, so the cutoff is 0, exactly when "old" was last seen. The
  // cutoff itself is included; "recent", seen at 1 second, stays.
  EXPECT_EQ(end_sign_ins_seen_by(live, clock.now() - seconds{600}), 1u);
  EXPECT_FALSE(live.sign_ins.contains("old"));
  EXPECT_TRUE(live.sign_ins.contains("recent"));
  end_all_sign_ins(live);
  EXPECT_TRUE(live.sign_ins.empty());
}

using Questions = std::vector<int>;
using Cache = PackCache<Questions>;

// Each call makes a separate list. Comparing shared pointers compares addresses, so the checks
// below tell the same list from an equal one.
std::shared_ptr<const Questions> questions(std::initializer_list<int> ids) {
  return std::make_shared<const Questions>(ids);
}

TEST(PackCache, OpeningIsCachedAndSharedWithLaterOpeners) {
  Cache cache;
  auto miss = cache.lookup("jamb:Physics");
  EXPECT_EQ(miss.value, nullptr);
  auto opened = questions({1, 2});
  EXPECT_EQ(cache.offer("jamb:Physics", miss.generation, opened), opened);
  EXPECT_EQ(cache.lookup("jamb:Physics").value, opened);

  // A second opener that raced the first gets the list already cached.
  EXPECT_EQ(cache.offer("jamb:Physics", miss.generation, questions({1, 2})), opened);
}

TEST(PackCache, ForgetKeepsHandedOutListsReadable) {
  Cache cache;
  // The caller holds its own share of the list, so forgetting the pack drops the cache's share and
  // leaves this one readable.
  auto kept = cache.offer("waec:Biology", cache.lookup("waec:Biology").generation, questions({7}));
  cache.forget("waec:Biology");
  EXPECT_EQ(cache.lookup("waec:Biology").value, nullptr);
  EXPECT_EQ(*kept, Questions{7});
}

TEST(PackCache, AnOpeningThatRacedAForgetOrClearIsNotCached) {
  auto forget = [](Cache& c) { c.forget("jamb:Physics"); };
  auto clear = [](Cache& c) { c.clear(); };
  auto nothing = [](Cache&) {};
  struct Case {
    const char* name;
    void (*before)(Cache&);   // history of the cache before the opener starts
    void (*between)(Cache&);  // what happens while the opener reads the store
  };
  // The cases with an earlier step start from a cache that has already been changed once. A mere
  // mark that the pack was touched would look the same before and after, so the generation has to
  // change again each time.
  const Case cases[] = {
      {"forget", nothing, forget},
      {"forget of a pack forgotten before", forget, forget},
      {"clear", nothing, clear},
      {"clear after an earlier forget", forget, clear},
      {"forget after an earlier clear", clear, forget},
  };
  for (const auto& c : cases) {
    Cache cache;
    c.before(cache);
    auto seen = cache.lookup("jamb:Physics").generation;
    c.between(cache);
    auto stale = questions({1});
    // A late opening is still returned to its opener, who can go on with it, but the cache stays
    // empty so that nobody else gets the outdated list.
    EXPECT_EQ(cache.offer("jamb:Physics", seen, stale), stale) << c.name;
    EXPECT_EQ(cache.lookup("jamb:Physics").value, nullptr) << c.name;

    // An opening that starts afterwards is cached as usual.
    auto fresh = questions({1, 2, 3});
    // Looks the generation up again; the one seen before the forget or clear would be refused for
    // good.
    cache.offer("jamb:Physics", cache.lookup("jamb:Physics").generation, fresh);
    EXPECT_EQ(cache.lookup("jamb:Physics").value, fresh) << c.name;
  }
}

TEST(PackCache, ForgetOfAnotherPackDoesNotStopAnOpening) {
  Cache cache;
  auto seen = cache.lookup("jamb:Physics").generation;
  // Forgetting one pack leaves the generation of another valid, so an opening under way is not
  // wasted by it. Clearing, tested above, affects every pack.
  cache.forget("jamb:Chemistry");
  auto opened = questions({4});
  cache.offer("jamb:Physics", seen, opened);
  EXPECT_EQ(cache.lookup("jamb:Physics").value, opened);
}

}  // namespace
}  // namespace zelto::state

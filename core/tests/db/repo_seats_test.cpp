// Seat records against a real migrated store: the mirror and its PIN rules, the PIN writes, the
// lookups, strict row mapping and the practice statistics.

#include <gtest/gtest.h>

#include <chrono>

#include "db/repo.h"
#include "db/repo_internal.h"
#include "db/store_fixture.h"
#include "util/clock.h"
#include "util/text.h"
#include "util/time.h"

namespace zelto::repo {
namespace {

using namespace std::chrono_literals;
using testing::StoreTest;

// Exercises the seat functions of the repository on a migrated store, with a manual clock so that
// time stamps can be compared exactly. Most tests build rows with owned, store them through
// mirror, then read them back through get, ids or by_name. Columns that SeatRow does not carry are
// read with column, and states the repository would not write are made with exec. The practice and
// competition tests insert Session rows directly, since those results come from sessions rather
// than from the mirror alone.
SeatRow owned(std::string id, std::int64_t number, std::optional<std::string> username,
              std::optional<std::string> student = std::nullopt) {
  SeatRow seat;
  seat.id = std::move(id);
  seat.number = number;
  seat.username = std::move(username);
  seat.student_id = student;
  if (seat.username) {
    // A username without a student id gets a derived one: "ada" becomes "s-ada". A seat without a
    // username gets neither this id nor a full name, which makes it a seat with no owner.
    if (!student) seat.student_id = "s-" + *seat.username;
    seat.full_name = "Name of " + *seat.username;
  }
  return seat;
}

class Seats : public StoreTest {
 protected:
  util::ManualClock clock;

  void mirror(std::vector<SeatRow> seats) { run(mirror_seats(db, std::move(seats), clock)); }
  std::optional<SeatRow> get(const std::string& id) { return run(get_seat(db, id)); }
  std::optional<SeatRow> by_name(const std::string& name) {
    return run(seat_by_username(db, name));
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& s : run(list_seats(db))) out.push_back(s.id);
    return out;
  }
  void exec(std::string sql) {
    run(db::write(db, [sql = std::move(sql)](db::Connection& conn) { conn.exec(sql); }));
  }
  // The column name is joined into the SQL because SQLite cannot bind an identifier; the id is
  // bound as usual.
  std::optional<std::string> column(const std::string& id, const std::string& name) {
    return run(db::read(db, [id, name](db::Connection& conn) {
      auto s = conn.prepare("SELECT " + name + " FROM Seat WHERE id = ?1");
      s.bind(1, id);
      s.step();
      return s.optional_text(0);
    }));
  }
  // Gives a seat every kind of PIN state: a hash, a lock time, a codeHash and four failures.
  // set_seat_pin must come first, because it clears the failures, the lock and codeHash, and would
  // wipe whatever was written before it.
  void lock(const std::string& id) {
    ASSERT_TRUE(run(set_seat_pin(db, id, std::string("$argon2id$old"), clock)));
    ASSERT_TRUE(run(save_pin_fails(db, id, 0, std::string("2027-01-15T08:05:00+00:00"))));
    exec("UPDATE Seat SET codeHash = 'code', pinFails = 4 WHERE id = '" + id + "'");
  }
};

TEST_F(Seats, MirrorInsertsWithoutPinAndListsByNumber) {
  SeatRow c = owned("c", 3, "cy");
  c.class_name = "SS3";
  c.assigned_at = "2027-01-01T00:00:00Z";
  c.assigned_by = "admin";
  c.spelling_json = R"({"firstName":"Cy"})";
  c.left_at = "2027-01-10T00:00:00Z";
  // The record's own PIN fields never reach the store.
  c.pin_hash = "$argon2id$forged";
  c.pin_fails = 9;
  c.pin_locked_until = "2099-01-01T00:00:00+00:00";
  // The rows go in as 3, 1, 2, so the list below has to be sorted by number to come out as a, b,
  // c.
  mirror({c, owned("a", 1, "ada"), owned("b", 2, std::nullopt)});

  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
  // Comparing the whole row, with just the three PIN fields cleared, shows that every other field
  // set above survives the round trip.
  SeatRow expected = c;
  expected.pin_hash.reset();
  expected.pin_fails = 0;
  expected.pin_locked_until.reset();
  EXPECT_EQ(get("c"), expected);
  EXPECT_EQ(get("b"), owned("b", 2, std::nullopt));
  EXPECT_EQ(get("zz"), std::nullopt);
  EXPECT_EQ(column("c", "updatedAt"), "2027-01-15T08:00:00.000Z");
}

TEST_F(Seats, MirrorKeepsPinStateOnlyWhileTheOwnerStays) {
  struct Case {
    const char* name;
    std::optional<std::string> username;
    std::optional<std::string> student;
    bool kept;
  };
  // The owner is the username and the student id together: a change in either one drops the PIN,
  // even when the other still matches.
  const Case cases[] = {
      {"same owner", "ada", "s-ada", true},
      {"other username", "bo", "s-ada", false},
      {"other student id", "ada", "s-other", false},
      {"owner removed", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mirror({owned("a", 1, "ada"), owned("z", 9, "zed")});
    lock("a");
    lock("z");
    // Moving the clock between the two mirrors gives them different stamps, so updatedAt tells
    // whether the second one touched a seat.
    clock.advance(2s);
    SeatRow next = owned("a", 1, c.username, c.student);
    next.class_name = "JSS1";
    mirror({next});

    const SeatRow got = *get("a");
    EXPECT_EQ(got.username, c.username);
    EXPECT_EQ(got.class_name, "JSS1");
    EXPECT_EQ(got.pin_hash.has_value(), c.kept);
    EXPECT_EQ(got.pin_fails, c.kept ? 4 : 0);
    EXPECT_EQ(got.pin_locked_until.has_value(), c.kept);
    // codeHash is not part of SeatRow, so it is read from the table; it has to go along with the
    // rest of the PIN state when the owner changes.
    EXPECT_EQ(column("a", "codeHash").has_value(), c.kept);
    EXPECT_EQ(column("a", "updatedAt"), util::row_stamp(clock.now()));
    // A seat the list does not name is left exactly as it was.
    const SeatRow untouched = *get("z");
    EXPECT_EQ(untouched.pin_hash, "$argon2id$old");
    EXPECT_EQ(untouched.pin_fails, 4);
    EXPECT_NE(column("z", "updatedAt"), util::row_stamp(clock.now()));
    // Each case starts from an empty table, otherwise the PIN state of the last one would carry
    // over.
    exec("DELETE FROM Seat");
  }
}

TEST_F(Seats, MirrorIsAllOrNothing) {
  mirror({owned("a", 1, "ada")});
  // The trigger aborts one insert in the middle of the list: a is renamed and b is new ahead of
  // it, and d follows. Neither the rename nor b may remain afterwards.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON Seat WHEN NEW.id = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  SeatRow renamed = owned("a", 1, "ada");
  renamed.full_name = "Changed";
  try {
    mirror({renamed, owned("b", 2, "bo"), owned("bad", 3, "x"), owned("d", 4, "di")});
    FAIL();
  } catch (const db::SqliteError& e) {
    EXPECT_STREQ(e.what(), "refused");
  }
  EXPECT_EQ(ids(), std::vector<std::string>{"a"});
  EXPECT_EQ(get("a")->full_name, "Name of ada");
  // An empty list removes nothing, since the mirror leaves alone the seats it does not name.
  mirror({});
  EXPECT_EQ(ids(), std::vector<std::string>{"a"});
}

TEST_F(Seats, RowThatBreaksTheMappingFailsTheRead) {
  // SQLite accepts these values whatever the declared column type, so the strictness has to come
  // from the row mapping. x'41' is the byte of "A", but as a blob it is still refused where text
  // is expected.
  const char* breaks[] = {
      "number = 'seven'",
      "pinFails = 'two'",
      "username = x'41'",
      "leftAt = x'00'",
  };
  for (const char* change : breaks) {
    SCOPED_TRACE(change);
    mirror({owned("a", 1, "ada"), owned("b", 2, "bo")});
    exec(std::string("UPDATE Seat SET ") + change + " WHERE id = 'b'");
    // One unreadable row fails the whole list rather than being left out, while a read of the
    // intact seat still works.
    EXPECT_THROW(run(list_seats(db)), db::SqliteError);
    EXPECT_THROW(get("b"), db::SqliteError);
    EXPECT_EQ(get("a")->id, "a");
    exec("DELETE FROM Seat");
  }
}

TEST_F(Seats, PinWritesReportWhetherASeatChanged) {
  mirror({owned("a", 1, "ada")});
  // Starting from a locked seat gives set_seat_pin something to clear in each PIN field checked
  // below.
  lock("a");
  clock.advance(5s);
  EXPECT_TRUE(run(set_seat_pin(db, "a", std::string("$argon2id$new"), clock)));
  SeatRow got = *get("a");
  EXPECT_EQ(got.pin_hash, "$argon2id$new");
  EXPECT_EQ(got.pin_fails, 0);
  EXPECT_EQ(got.pin_locked_until, std::nullopt);
  EXPECT_EQ(column("a", "codeHash"), std::nullopt);
  const auto stamped = column("a", "updatedAt");
  EXPECT_EQ(stamped, "2027-01-15T08:00:05.000Z");

  // Without this step a new stamp from save_pin_fails would equal the old one, and the check that
  // updatedAt stays put would prove nothing.
  clock.advance(5s);
  EXPECT_TRUE(run(save_pin_fails(db, "a", 5, std::string("2027-01-15T08:05:10+00:00"))));
  got = *get("a");
  EXPECT_EQ(got.pin_fails, 5);
  EXPECT_EQ(got.pin_locked_until, "2027-01-15T08:05:10+00:00");
  EXPECT_EQ(column("a", "updatedAt"), stamped);

  // A null hash removes the PIN and still returns true, because the result tells whether a seat
  // was found, not whether it now has a PIN.
  EXPECT_TRUE(run(set_seat_pin(db, "a", std::nullopt, clock)));
  EXPECT_EQ(get("a")->pin_hash, std::nullopt);
  // An unknown id returns false and adds no row; the id list below confirms it.
  EXPECT_FALSE(run(set_seat_pin(db, "nope", std::string("h"), clock)));
  EXPECT_FALSE(run(save_pin_fails(db, "nope", 1, std::nullopt)));
  EXPECT_EQ(ids(), std::vector<std::string>{"a"});
}

TEST_F(Seats, UsernameLookupFoldsCaseLikeTheCaller) {
  // Seat 6's name starts with the Kelvin sign, which folds to an ASCII "k".
  mirror({owned("1", 1, "ADA"), owned("2", 2, "ÉMILE"), owned("3", 3, "ÇAĞRI"),
          owned("4", 4, "Ωmega"), owned("5", 5, std::nullopt), owned("6", 6, "\u212Aate")});
  struct Case {
    std::string typed;
    std::optional<std::string> seat;
  };
  // Spaces are not trimmed, so "émile " finds nobody, and an empty name does not match seat 5,
  // whose username is null.
  const Case cases[] = {
      {"ADA", "1"},
      {"Émile", "2"},
      {"ÇAĞRI", "3"},
      {"ΩMEGA", "4"},
      {"émile ", std::nullopt},
      {"bob", std::nullopt},
      {"", std::nullopt},
      {"KATE", "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The caller folds the name before the lookup, and the stored spelling has to fold to the same
    // text. SQLite's built-in lower() changes ASCII letters only, so "ÉMILE" needs more than that.
    const auto found = by_name(util::to_lower(c.typed));
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.seat);
  }
}

TEST_F(Seats, UsernameLookupPrefersAHeldSeatThenTheLowestNumber) {
  auto left = [](SeatRow s) {
    s.left_at = "2027-01-10T00:00:00Z";
    return s;
  };
  // Seat 3 has the lowest number but its holder has left, so the held seats 7 and 9 come first and
  // 7 wins.
  mirror({left(owned("l5", 5, "ada")), left(owned("l3", 3, "Ada")), owned("h9", 9, "ada"),
          owned("h7", 7, "ADA")});
  EXPECT_EQ(by_name("ada")->id, "h7");
  // Now all four have left: seats 3 and 5 are still stored although this list omits them, so the
  // lowest number, 3, is found.
  mirror({left(owned("h9", 9, "ada")), left(owned("h7", 7, "ADA"))});
  EXPECT_EQ(by_name("ada")->id, "l3");
}

TEST_F(Seats, PracticeStatsCountFinishedSessionsPerSeat) {
  exec(R"sql(
    INSERT INTO Session (id, surface, seatId, configJson, questionIdsJson, startedAt,
                         durationSec, status) VALUES
      ('1', 'learner', 'a', '{}', '[]', '2027-01-01T10:00:00.000Z', 60, 'submitted'),
      ('2', 'competition', 'a', '{}', '[]', '2027-01-03T10:00:00.000Z', 60, 'auto_submitted'),
      ('3', 'learner', 'a', '{}', '[]', '2027-01-09T10:00:00.000Z', 60, 'in_progress'),
      ('4', 'learner', 'b', '{}', '[]', '2027-01-05T10:00:00.000Z', 60, 'in_progress'),
      ('5', 'me', NULL, '{}', '[]', '2027-01-05T10:00:00.000Z', 60, 'submitted');
  )sql");
  // Seat a counts 2, for 'submitted' and 'auto_submitted', and its last time is 3 January because
  // the session of the 9th is still open. Seat b has just an open session, so it has no entry
  // rather than a zero, and the session without a seat is left out.
  const SeatPracticeStats expected{{"a", SeatPractice{2, "2027-01-03T10:00:00.000Z"}}};
  EXPECT_EQ(run(seat_practice_stats(db)), expected);
}

TEST_F(Seats, OneSeatsPracticeIsItsEntryOfEverySeatsStats) {
  exec(R"sql(
    INSERT INTO Session (id, surface, seatId, configJson, questionIdsJson, startedAt,
                         durationSec, status) VALUES
      ('1', 'learner', 'a', '{}', '[]', '2027-01-01T10:00:00.000Z', 60, 'submitted'),
      ('2', 'competition', 'a', '{}', '[]', '2027-01-03T10:00:00.000Z', 60, 'auto_submitted'),
      ('3', 'learner', 'a', '{}', '[]', '2027-01-09T10:00:00.000Z', 60, 'in_progress'),
      ('4', 'learner', 'b', '{}', '[]', '2027-01-05T10:00:00.000Z', 60, 'in_progress'),
      ('5', 'me', NULL, '{}', '[]', '2027-01-05T10:00:00.000Z', 60, 'submitted'),
      ('6', 'learner', 'c', '{}', '[]', '2027-02-01T10:00:00.000Z', 60, 'submitted'),
      ('7', 'learner', 'c', '{}', '[]', '2026-12-01T10:00:00.000Z', 60, 'submitted'),
      ('8', 'learner', 'c', '{}', '[]', '2027-03-01T10:00:00.000Z', 60, 'auto_submitted');
  )sql");
  const auto all = run(seat_practice_stats(db));
  // a: finished and open; b: open only; c: three finished; d: none; "": no seat id.
  for (const std::string seat : {"a", "b", "c", "d", ""}) {
    const auto entry = all.find(seat);
    const auto expected =
        entry == all.end() ? std::nullopt : std::optional<SeatPractice>(entry->second);
    // A seat with no finished session must give nullopt, matching its absence from the map, not a
    // count of 0.
    EXPECT_EQ(run(seat_practice(db, seat)), expected) << "seat " << seat;
  }
  // The three sessions of c start in February, December and March in insertion order, so the
  // latest must be found by value and not by position.
  EXPECT_EQ(run(seat_practice(db, "c")), (SeatPractice{3, "2027-03-01T10:00:00.000Z"}));

  // Read from the index alone: no Session row is loaded, however long the history.
  const auto plan = run(db::read(db, [](db::Connection& c) {
    auto s = c.prepare("EXPLAIN QUERY PLAN " + std::string(detail::kSeatPracticeSql));
    std::vector<std::string> lines;
    while (s.step()) lines.push_back(s.text("detail"));
    return lines;
  }));
  // One plan line means a single index search, with no further step such as a sort.
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan[0].find("USING COVERING INDEX Session_seat_status"), std::string::npos) << plan[0];
}

TEST_F(Seats, CompetitionClassesAreThoseOfOwnedSeatsThatWroteIt) {
  auto with_class = [](SeatRow seat, std::optional<std::string> name) {
    seat.class_name = std::move(name);
    return seat;
  };
  mirror({with_class(owned("a", 1, "ada"), "SS3A"), with_class(owned("b", 2, "bola"), "SS3B"),
          with_class(owned("c", 3, std::nullopt), "SS3C"), with_class(owned("d", 4, "dayo"), {}),
          with_class(owned("e", 5, "eze"), "SS3E")});
  // Only a meets every condition: b wrote k2, and the configJson of e names no competition.
  exec(R"sql(
    INSERT INTO Session (id, surface, seatId, configJson, questionIdsJson, startedAt,
                         durationSec, status) VALUES
      ('1', 'learn', 'a', '{"competitionId":"k1"}', '[]', 't', 60, 'submitted'),
      ('2', 'learn', 'b', '{"competitionId":"k2"}', '[]', 't', 60, 'submitted'),
      ('3', 'learn', 'c', '{"competitionId":"k1"}', '[]', 't', 60, 'submitted'),
      ('4', 'learn', 'd', '{"competitionId":"k1"}', '[]', 't', 60, 'in_progress'),
      ('5', 'learn', 'e', '{}', '[]', 't', 60, 'submitted');
  )sql");
  // c has no owner and d no class: as the seat views give them, neither has a class name.
  const std::unordered_map<std::string, std::string> expected{{"a", "SS3A"}};
  EXPECT_EQ(run(competition_seat_classes(db, "k1")), expected);
}

}  // namespace
}  // namespace zelto::repo

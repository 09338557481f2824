/*
 * Checks how a pack is opened, cached and listed. open_questions() reads the sealed pack key and
 * question bodies from the store, opens them, and keeps the finished list in app.live.open_packs
 * under the pack id until forget_open_pack() drops it. Openers that arrive while the same pack is
 * being opened join that work through app.pack_openings. Two tests freeze an opening by taking the
 * read connections first, so that they can act at a known point in the middle of it. The last
 * tests turn Pack rows into the entries of the pack list.
 */
#include "packs/packs.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <future>
#include <memory>
#include <vector>

#include "exam/engine_fixture.h"
#include "state.h"

namespace zelto::packs {
namespace {

using exam::ExamKind;
using exam::testing::EngineTest;
using exam::testing::make_questions;
using exam::testing::test_key;

class PacksTest : public EngineTest {
 protected:
  const std::string id = "jamb:English Language";

  std::shared_ptr<const OpenedPack> open() { return run(open_questions(app, id)); }
};

TEST_F(PacksTest, OpensOnceThenServesTheCachedListUntilForgotten) {
  store_pack(ExamKind::Jamb, "English Language",
             make_questions("English Language", {{.year = "2019", .count = 3}}, "e"));
  auto first = open();
  ASSERT_EQ(first->questions.size(), 3u);
  EXPECT_EQ(first->questions[1].id, "e1");
  EXPECT_EQ(first->questions[1].text, "Question e1");
  // find() points into the pack's own list, so the pointer is good only while someone holds the
  // shared pack.
  EXPECT_EQ(first->find("e2"), &first->questions[2]);

  // The store changes underneath; the cache answers without reading it.
  exec("DELETE FROM Question");
  // Compares pointers: the very same list must come back, not an equal copy.
  EXPECT_EQ(open(), first);

  state::forget_open_pack(app.live, id);
  auto again = open();
  // The Pack row and its key are still there, so having no questions is an empty list and not an
  // error.
  EXPECT_TRUE(again->questions.empty());
  EXPECT_EQ(first->questions.size(), 3u);  // a list handed out stays valid
}

TEST_F(PacksTest, BodiesThatDoNotOpenOrReadAreLeftOut) {
  store_pack(ExamKind::Jamb, "English Language",
             make_questions("English Language", {{.year = "2019", .count = 3}}, "e"));
  // e0 must be sealed with the key its pack uses. Under another key it would fail to open, and the
  // test would never reach the check for missing options.
  const auto pack_key = test_key(0x40 + 16);
  const std::string no_options = R"({"question":"x"})";
  auto sealed = crypto::seal(
      pack_key,
      std::span(reinterpret_cast<const std::uint8_t*>(no_options.data()), no_options.size()));
  run(db::write(app.db, [sealed](db::Connection& c) {
    c.prepare("UPDATE Question SET body = ?1 WHERE id = 'e0'").bind(1, sealed).run();
    // These bytes were never sealed, so e2 fails at opening, while e0 opens and fails at reading.
    // Either fault costs only that question, and e1 survives.
    c.exec(
        "UPDATE Question SET body = X'00112233445566778899AABBCCDDEEFF00112233445566778899' "
        "WHERE id = 'e2'");
  }));
  auto pack = open();
  ASSERT_EQ(pack->questions.size(), 1u);
  EXPECT_EQ(pack->questions[0].id, "e1");
}

// Walks the failures in the order an opening meets them: no row, a row without a key, a key that
// does not open, a key of the wrong length. Each step changes the store and asks again, which
// works only because a failure is not cached.
TEST_F(PacksTest, FailuresNameThePackAndCacheNothing) {
  const auto questions = make_questions("English Language", {{.year = "2019", .count = 1}}, "e");
  EXPECT_EQ(error_of(open_questions(app, id)), "jamb:English Language is not on this computer");

  exec(
      "INSERT INTO Pack (id, exam, subject) VALUES ('jamb:English Language', 'jamb', "
      "'English Language')");
  EXPECT_EQ(error_of(open_questions(app, id)), "jamb:English Language is not downloaded");

  const auto other_key = test_key(9);
  // A pack key is stored sealed under the app's data key, as the next step does. Sealed under a
  // different key, it cannot be opened here.
  store_pack(ExamKind::Jamb, "English Language", questions,
             crypto::seal(other_key, test_key(3).bytes()));
  EXPECT_EQ(error_of(open_questions(app, id)),
            "jamb:English Language: the pack key does not open on this computer");

  // Sealed correctly, so it opens, and is then refused because it holds only 16 bytes.
  const std::vector<std::uint8_t> short_key(16, 7);
  store_pack(ExamKind::Jamb, "English Language", questions,
             crypto::seal(app.keys.data_key(), short_key));
  EXPECT_EQ(error_of(open_questions(app, id)), "bad pack key");

  EXPECT_EQ(app.live.open_packs.lookup(id).value, nullptr);
}

TEST_F(PacksTest, AForgetDuringTheOpeningKeepsTheStaleListOutOfTheCache) {
  store_pack(ExamKind::Jamb, "English Language",
             make_questions("English Language", {{.year = "2019", .count = 2}}, "e"));
  // Hold every read connection, so the opening stops at its first store read.
  std::vector<db::Connection> held;
  for (int i = 0; i < db::kReadConnections; ++i) held.push_back(db::take_reader(*app.db.readers));

  std::promise<std::shared_ptr<const OpenedPack>> opened;
  // The pack id is taken by value, so it lives in the coroutine frame across suspensions. The
  // promise is only referenced and must outlive the opening.
  auto opening = [](App& target, std::string pack,
                    std::promise<std::shared_ptr<const OpenedPack>>& out) -> asio::awaitable<void> {
    out.set_value(co_await open_questions(target, std::move(pack)));
  };
  boost::asio::co_spawn(runtime.executor(), opening(app, id, opened), boost::asio::detached);
  // One waiter means the opening has passed its cache lookup and is parked at the store, so the
  // forget below falls between the lookup and the moment it would cache its list.
  ASSERT_TRUE(zelto::testing::wait_for([&] { return app.db.readers->waiting() == 1; }));

  // The pack is downloaded again meanwhile.
  state::forget_open_pack(app.live, id);
  // Returning the connections lets the parked opening continue.
  for (auto& conn : held) db::give_back_reader(*app.db.readers, std::move(conn));

  auto result = opened.get_future().get();
  ASSERT_NE(result, nullptr);
  // The caller that was already waiting still gets its list; only the cache refuses it. The next
  // open() therefore builds a new one, and that one is cached.
  EXPECT_EQ(result->questions.size(), 2u);
  EXPECT_EQ(app.live.open_packs.lookup(id).value, nullptr);
  auto fresh = open();
  EXPECT_NE(fresh, result);
  EXPECT_EQ(open(), fresh);
}

TEST_F(PacksTest, OpenersArrivingTogetherShareOneOpening) {
  store_pack(ExamKind::Jamb, "English Language",
             make_questions("English Language", {{.year = "2019", .count = 2}}, "e"));
  using Opened = std::promise<std::shared_ptr<const OpenedPack>>;
  constexpr std::size_t kOpeners = 6;
  // Shared with the openings, which may outlive a failed check.
  const auto opened = std::make_shared<std::vector<Opened>>(kOpeners);
  // Every read connection held (given back on every exit), so the first opening stops at its
  // first store read.
  struct HeldReaders {
    db::ReadPool& pool;
    std::vector<db::Connection> conns;
    // Clearing the list makes a second call harmless: after the explicit give_back() the
    // destructor finds nothing, and no connection is returned twice.
    void give_back() {
      for (auto& conn : conns) db::give_back_reader(pool, std::move(conn));
      conns.clear();
    }
    ~HeldReaders() { give_back(); }
  } held{*app.db.readers, {}};
  for (int i = 0; i < db::kReadConnections; ++i) held.conns.push_back(db::take_reader(held.pool));

  auto opening = [](App& target, std::string pack, std::shared_ptr<std::vector<Opened>> out,
                    std::size_t n) -> asio::awaitable<void> {
    (*out)[n].set_value(co_await open_questions(target, std::move(pack)));
  };
  for (std::size_t n = 0; n < kOpeners; ++n) {
    boost::asio::co_spawn(runtime.executor(), opening(app, id, opened, n), boost::asio::detached);
  }
  // The first opening waits for the store; the others wait for it, not for the store.
  ASSERT_TRUE(zelto::testing::wait_for([&] { return app.pack_openings.users(id) == kOpeners; }));
  // Joining pack_openings and queueing for a reader are separate steps, so six users do not yet
  // prove that the first opening has reached the store.
  ASSERT_TRUE(zelto::testing::wait_for([&] { return app.db.readers->waiting() == 1; }));
  // An opener that read the store for itself would show up here as a second waiter.
  EXPECT_EQ(app.db.readers->waiting(), 1u);
  held.give_back();

  const auto first = (*opened)[0].get_future().get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->questions.size(), 2u);
  for (std::size_t n = 1; n < kOpeners; ++n) EXPECT_EQ((*opened)[n].get_future().get(), first);
  // Each promise is set after open_questions() has returned, so once the six futures are read
  // every opener has left and the shared entry must be gone.
  EXPECT_EQ(app.pack_openings.size(), 0u);
}

TEST(PackEntry, StatusCountAndSize) {
  struct Case {
    repo::PackRow row;
    PackEntry entry;
  };
  repo::PackRow ready{.id = "jamb:Biology",
                      .exam = "jamb",
                      .subject = "Biology",
                      .version = "3",
                      .question_count = 120,
                      .years = "2019,2020",
                      .size_bytes = 2097152,
                      .downloaded_at = "2026-01-01T00:00:00+00:00"};
  repo::PackRow update = ready;
  // A latest version that differs from the stored one gives "update"; an equal one leaves the pack
  // "ready".
  update.latest_version = "4";
  repo::PackRow same = ready;
  same.latest_version = "3";
  // Not downloaded, so count and size come from the latest_ fields: 1572864 / 1048576 = 1.5. The
  // upper-case "WAEC" is expected as ExamKind::Jamb, while the id keeps its own prefix.
  repo::PackRow download{.id = "waec:Physics",
                         .exam = "WAEC",
                         .subject = "Physics",
                         .years = "2021",
                         .latest_count = 80,
                         .latest_size = 1572864};
  // With neither stored nor latest figures, count and size fall back to 0 instead of failing.
  repo::PackRow bare{.id = "ai:Art", .exam = "ai", .subject = "Art"};
  const std::vector<Case> cases = {
      {ready, {"jamb:Biology", ExamKind::Jamb, "Biology", "2019,2020", 120, 2.0, "ready"}},
      {update, {"jamb:Biology", ExamKind::Jamb, "Biology", "2019,2020", 120, 2.0, "update"}},
      {same, {"jamb:Biology", ExamKind::Jamb, "Biology", "2019,2020", 120, 2.0, "ready"}},
      {download, {"waec:Physics", ExamKind::Jamb, "Physics", "2021", 80, 1.5, "download"}},
      {bare, {"ai:Art", ExamKind::Ai, "Art", "", 0, 0.0, "download"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pack_entry(c.row), c.entry) << c.row.id;
  EXPECT_EQ(json::to_text(cases[0].entry),
            R"({"id":"jamb:Biology","exam":"jamb","subject":"Biology","years":"2019,2020",)"
            R"("questions":120,"sizeMb":2.0,"status":"ready"})");
}

TEST(PackEntry, SizeRoundsHalvesAwayFromZero) {
  EXPECT_EQ(size_mb(0), 0.0);
  // 1.25 is exact in binary, so this is a true tie; rounding halves to even would give 1.2.
  EXPECT_EQ(size_mb(1310720), 1.3);  // exactly 1.25 MB
  // 52428 / 1048576 is about 0.04999, so it rounds down to 0.0.
  EXPECT_EQ(size_mb(52428), 0.0);    // just under 0.05 MB
  EXPECT_EQ(size_mb(1572864), 1.5);
}

TEST_F(PacksTest, ListEntriesByExamThenSubject) {
  // Inserted out of order on purpose: sorting by subject first would put waec:Art ahead of
  // jamb:Physics.
  exec(
      "INSERT INTO Pack (id, exam, subject) VALUES ('waec:Art', 'waec', 'Art'), "
      "('jamb:Physics', 'jamb', 'Physics'), ('jamb:Art', 'jamb', 'Art')");
  std::vector<std::string> ids;
  for (const auto& entry : run(list_entries(app))) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"jamb:Art", "jamb:Physics", "waec:Art"}));
}

}  // namespace
}  // namespace zelto::packs

/*
 * Checks the storage of question packs: catalogue figures, downloaded contents, and the questions
 * that belong to a pack. A pack row can be filled from two sides, by a catalogue update that
 * touches the years and latest figures, and by a download that replaces the contents and sets
 * those figures too, so several tests depend on the order of the two calls. Failed calls are
 * provoked with a trigger or a clashing id and must leave the earlier state whole. Raw SQL is used
 * to damage columns, drop an index or delete a row behind the repository's back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/repo.h"
#include "db/repo_fixture.h"
#include "db/repo_internal.h"

namespace zelto::repo {
namespace {

using testing::RepoTest;

// Sets the fields the tests vary and gives the rest fixed values. An AI flag or a local image has
// to be set by the caller afterwards.
QuestionRow question(std::string id, std::string pack_id, std::string year, std::string kind) {
  QuestionRow q;
  q.id = std::move(id);
  q.pack_id = std::move(pack_id);
  q.subject = "Physics";
  q.exam_type = "jamb";
  q.exam_year = std::move(year);
  q.kind = std::move(kind);
  q.body = {0x01, 0x02, 0x03};
  return q;
}

PackContents download(std::string id, std::string version, std::vector<QuestionRow> questions) {
  PackContents pack;
  pack.id = std::move(id);
  pack.exam = "jamb";
  pack.subject = "Physics";
  pack.version = std::move(version);
  pack.years = "2019-2023";
  pack.questions = std::move(questions);
  pack.key_sealed = db::Blob{0xaa, 0xbb};
  pack.downloaded_at = "2026-12-26T06:02:09.5+00:00";
  // Taken from the vector after the move into the pack. The parameter has been moved from by then
  // and must not be used for the count.
  pack.question_count = static_cast<std::int64_t>(pack.questions.size());
  pack.size_bytes = 1234;
  return pack;
}

// Its years, count and size differ from those of download() ("2010-2024", 40 and 9000 against
// "2019-2023", the real count and 1234), so a test can tell which side wrote a figure.
CatalogueEntry entry(std::string pack_id, std::string exam, std::string subject,
                     std::string version) {
  CatalogueEntry e;
  e.pack_id = std::move(pack_id);
  e.exam = std::move(exam);
  e.subject = std::move(subject);
  e.version = std::move(version);
  e.questions = 40;
  e.years = "2010-2024";
  e.size_bytes = 9000;
  return e;
}

std::vector<std::string> ids(const std::vector<QuestionRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

class Packs : public RepoTest {
 protected:
  void upsert(std::vector<CatalogueEntry> entries) {
    run(upsert_catalogue(db, std::move(entries)));
  }
  void store(PackContents pack) { run(store_pack(db, std::move(pack))); }
  // Empty for an unknown id. Tests that dereference it directly rely on having created the row
  // first.
  std::optional<PackRow> pack(const std::string& id) { return run(get_pack(db, id)); }
  std::vector<QuestionRow> questions(const std::string& id) { return run(pack_questions(db, id)); }
};

TEST_F(Packs, CatalogueCreatesEmptyRowsAndListsThemByExamThenSubject) {
  // Given in neither exam nor subject order, so the sorted list cannot be a result of insertion
  // order.
  upsert({entry("waec:Biology", "waec", "Biology", "v1"),
          entry("jamb:Physics", "jamb", "Physics", "v2"),
          entry("jamb:Biology", "jamb", "Biology", "v3")});
  const auto all = run(list_packs(db));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, "jamb:Biology");
  EXPECT_EQ(all[1].id, "jamb:Physics");
  EXPECT_EQ(all[2].id, "waec:Biology");

  // The fields not set here keep their defaults: a pack known from the catalogue alone has no
  // version, questions, key or download time.
  PackRow expected;
  expected.id = "jamb:Physics";
  expected.exam = "jamb";
  expected.subject = "Physics";
  expected.years = "2010-2024";
  expected.latest_version = "v2";
  expected.latest_count = 40;
  expected.latest_size = 9000;
  EXPECT_EQ(all[1], expected);
  EXPECT_EQ(pack("jamb:Chemistry"), std::nullopt);
}

TEST_F(Packs, CatalogueTouchesOnlyYearsAndLatestFiguresOfAStoredPack) {
  store(download("jamb:Physics", "v1", {question("q1", "jamb:Physics", "2020", "obj")}));
  const PackRow before = *pack("jamb:Physics");
  // The same pack id with another exam and subject. Both must be ignored for a row that exists,
  // which is why `expected` starts from `before` and changes four fields.
  auto newer = entry("jamb:Physics", "other-exam", "Other", "v2");
  upsert({newer});
  // A catalogue that does not mention a stored pack must neither delete it nor clear its figures.
  upsert({entry("waec:Biology", "waec", "Biology", "v1")});  // lacks jamb:Physics

  PackRow expected = before;
  expected.years = "2010-2024";
  expected.latest_version = "v2";
  expected.latest_count = 40;
  expected.latest_size = 9000;
  EXPECT_EQ(pack("jamb:Physics"), expected);
  EXPECT_EQ(ids(questions("jamb:Physics")), std::vector<std::string>{"q1"});
}

TEST_F(Packs, FailingCatalogueEntryKeepsNothingOfTheCall) {
  upsert({entry("jamb:Physics", "jamb", "Physics", "v1")});
  // The refused entry is third of four, so the call has entries on both sides of it. Afterwards
  // jamb:Physics must be back at "v1" instead of "v9", and no new pack may exist.
  refuse("Pack", "NEW.id = 'jamb:Bad'");
  EXPECT_THROW(upsert({entry("jamb:Physics", "jamb", "Physics", "v9"),
                       entry("jamb:Biology", "jamb", "Biology", "v1"),
                       entry("jamb:Bad", "jamb", "Bad", "v1"),
                       entry("jamb:Chemistry", "jamb", "Chemistry", "v1")}),
               db::SqliteError);
  const auto all = run(list_packs(db));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].latest_version, "v1");
  // An empty catalogue is valid and changes nothing. In particular it does not mean that all packs
  // are gone.
  upsert({});
  EXPECT_EQ(run(list_packs(db)).size(), 1u);
}

TEST_F(Packs, StoreSetsFiguresAndReplacesEveryEarlierQuestion) {
  store(download("jamb:Physics", "v1",
                 {question("q1", "jamb:Physics", "2020", "obj"),
                  question("q2", "jamb:Physics", "2020", "obj")}));
  // Covers the three ways a question can fare: q1 is dropped, q2 comes again under the same id
  // with a new year, and q3 is new. The old q2 has to go before the new one is written, since
  // question ids are unique.
  auto second = download("jamb:Physics", "v2",
                         {question("q2", "jamb:Physics", "2021", "obj"),
                          question("q3", "jamb:Physics", "2021", "theory")});
  second.questions[1].is_ai = true;
  second.questions[1].image_local = "q3.png";
  // Both questions are of 2021 with "obj" before "theory", so download order is also reading order
  // and the list can be compared whole, including the AI flag and image of q3.
  const auto stored = second.questions;
  store(second);

  const PackRow row = *pack("jamb:Physics");
  EXPECT_EQ(row.version, "v2");
  EXPECT_EQ(row.question_count, 2);
  EXPECT_EQ(row.size_bytes, 1234);
  EXPECT_EQ(row.key_sealed, (db::Blob{0xaa, 0xbb}));
  EXPECT_EQ(row.downloaded_at, "2026-12-26T06:02:09.5+00:00");
  // A download also sets the latest figures, so right after it the pack counts as up to date: both
  // versions are "v2".
  EXPECT_EQ(row.latest_version, "v2");
  EXPECT_EQ(row.latest_count, 2);
  EXPECT_EQ(row.latest_size, 1234);
  EXPECT_EQ(questions("jamb:Physics"), stored);
}

TEST_F(Packs, FailedStoreLeavesTheEarlierContents) {
  // b1 belongs to another pack. It supplies the id that the second case collides with, and it must
  // survive the failed store.
  store(download("waec:Biology", "v1", {question("b1", "waec:Biology", "2020", "obj")}));
  store(download("jamb:Physics", "v1", {question("q1", "jamb:Physics", "2020", "obj")}));
  const PackRow before = *pack("jamb:Physics");

  struct Case {
    const char* name;
    std::vector<QuestionRow> questions;
  };
  // In both cases the first question is acceptable and the second one fails, so the store breaks
  // off after the old contents may already have been replaced. The rollback has to bring q1 back.
  const Case cases[] = {
      {"repeated id",
       {question("q5", "jamb:Physics", "2021", "obj"),
        question("q5", "jamb:Physics", "2021", "obj")}},
      {"id of another pack",
       {question("q6", "jamb:Physics", "2021", "obj"),
        question("b1", "jamb:Physics", "2021", "obj")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      store(download("jamb:Physics", "v2", c.questions));
      // FAIL() returns from the test without throwing, so the handler below does not swallow it.
      FAIL() << "stored";
    } catch (const db::SqliteError& e) {
      EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(pack("jamb:Physics"), before);
    EXPECT_EQ(ids(questions("jamb:Physics")), std::vector<std::string>{"q1"});
    EXPECT_EQ(ids(questions("waec:Biology")), std::vector<std::string>{"b1"});
  }
}

TEST_F(Packs, ResetEmptiesContentsAndKeepsCatalogueFigures) {
  upsert({entry("jamb:Physics", "jamb", "Physics", "v3")});
  store(download("jamb:Physics", "v2", {question("q1", "jamb:Physics", "2020", "obj")}));
  // The store above set the latest figures to those of v2. This second catalogue call puts v3 and
  // 40 back, and those are the values the reset must leave alone.
  upsert({entry("jamb:Physics", "jamb", "Physics", "v3")});
  run(reset_pack(db, "jamb:Physics"));
  // Resetting an unknown pack is no error and creates no row, as the last check of the test
  // confirms.
  run(reset_pack(db, "jamb:Unknown"));

  const PackRow row = *pack("jamb:Physics");
  EXPECT_EQ(row.version, "");
  EXPECT_EQ(row.question_count, 0);
  EXPECT_EQ(row.size_bytes, 0);
  EXPECT_EQ(row.key_sealed, std::nullopt);
  EXPECT_EQ(row.downloaded_at, std::nullopt);
  EXPECT_EQ(row.years, "2010-2024");
  EXPECT_EQ(row.latest_version, "v3");
  EXPECT_EQ(row.latest_count, 40);
  EXPECT_TRUE(questions("jamb:Physics").empty());
  EXPECT_EQ(pack("jamb:Unknown"), std::nullopt);
}

// Grouped by year, "obj" before "theory" within a year, each group in download order, whether
// or not the pack index is there to hand the rows over in that order.
TEST_F(Packs, QuestionsComeInTheDocumentedOrderWithoutDependingOnTheIndex) {
  store(download("jamb:Physics", "v1",
                 {question("t21a", "jamb:Physics", "2021", "theory"),
                  question("o21a", "jamb:Physics", "2021", "obj"),
                  question("o20a", "jamb:Physics", "2020", "obj"),
                  question("t21b", "jamb:Physics", "2021", "theory"),
                  question("o21b", "jamb:Physics", "2021", "obj"),
                  question("o20b", "jamb:Physics", "2020", "obj")}));
  // Traced from the input: 2020 has o20a and o20b, the third and sixth given. 2021 then gives its
  // "obj" questions o21a and o21b before the "theory" ones t21a and t21b, although t21a was first
  // in the download.
  const std::vector<std::string> expected = {"o20a", "o20b", "o21a", "o21b", "t21a", "t21b"};
  EXPECT_EQ(ids(questions("jamb:Physics")), expected);

  // With the index, the order costs no sort.
  const auto lines = plan(std::string(detail::kPackQuestionsSql));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("USING INDEX Question_pack"), std::string::npos) << lines[0];
  // SQLite names a temporary B-tree in the plan when it has to sort the rows itself.
  for (const auto& line : lines) EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << line;

  // Without the index, rows arrive in whatever order SQLite scans them, so the expected order now
  // has to come from the statement.
  exec("DROP INDEX Question_pack");
  EXPECT_EQ(ids(questions("jamb:Physics")), expected);
}

TEST_F(Packs, AWholePackOfFiveThousandQuestionsRoundTrips) {
  std::vector<QuestionRow> many;
  // Years run from 2000 to 2024 with 200 questions each. q0 falls in 2000, and q4999 in 2024
  // because 4999 % 25 is 24, so they are first and last after grouping by year as well.
  for (int i = 0; i < 5000; ++i) {
    many.push_back(
        question("q" + std::to_string(i), "jamb:Physics", std::to_string(2000 + i % 25), "obj"));
  }
  store(download("jamb:Physics", "v1", many));
  const auto read = questions("jamb:Physics");
  ASSERT_EQ(read.size(), 5000u);
  EXPECT_EQ(read.front().id, "q0");
  EXPECT_EQ(read.back().id, "q4999");
}

TEST_F(Packs, DeletingAPackRowDeletesItsQuestions) {
  store(download("jamb:Physics", "v1",
                 {question("q1", "jamb:Physics", "2020", "obj"),
                  question("q2", "jamb:Physics", "2020", "theory")}));
  store(download("waec:Biology", "v1", {question("b1", "waec:Biology", "2020", "obj")}));
  // Deletes with plain SQL and not through the repository, so the questions must go by a rule of
  // the database itself. The total of 1 shows that b1 of the other pack is untouched.
  exec("DELETE FROM Pack WHERE id = 'jamb:Physics'");
  EXPECT_EQ(count("SELECT count(*) FROM Question WHERE packId = 'jamb:Physics'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM Question"), 1);
}

TEST_F(Packs, RowsMapStrictly) {
  struct Case {
    const char* name;
    const char* damage;
    bool fails;
  };
  // SQLite lets a column hold a value of another type, so these updates succeed and the mismatch
  // has to be found on reading. The updates have no WHERE and damage all rows of their table.
  const Case cases[] = {
      {"text count", "UPDATE Pack SET questionCount = 'many'", true},
      {"real latest count", "UPDATE Pack SET latestCount = 1.5", true},
      {"text key", "UPDATE Pack SET keySealed = 'key'", true},
      {"blob version", "UPDATE Pack SET version = X'00'", true},
      {"invalid UTF-8 subject", "UPDATE Pack SET subject = CAST(X'C328' AS TEXT)", true},
      {"text body", "UPDATE Question SET body = 'plain'", true},
      {"text isAi", "UPDATE Question SET isAi = 'yes'", true},
      {"any non-zero isAi", "UPDATE Question SET isAi = 7", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the damage of the previous round. The questions go with their packs.
    exec("DELETE FROM Pack");
    store(download("waec:Biology", "v1", {}));
    store(download("jamb:Physics", "v1", {question("q1", "jamb:Physics", "2020", "obj")}));
    exec(c.damage);
    // Goes through the list, the single lookup and the questions in turn and stops at the first
    // that throws, so damage in either table is met by one call.
    auto read_all = [&] {
      run(list_packs(db));
      run(get_pack(db, "jamb:Physics"));
      return questions("jamb:Physics");
    };
    if (c.fails) {
      try {
        read_all();
        FAIL() << "read";
      } catch (const db::SqliteError& e) {
        EXPECT_EQ(e.code(), SQLITE_MISMATCH) << e.what();
      }
    } else {
      EXPECT_NO_THROW(read_all());
    }
  }
  // Depends on the isAi = 7 case being last: its rows are the ones still in the store after the
  // loop. Any non-zero number reads as true.
  EXPECT_TRUE(questions("jamb:Physics")[0].is_ai);
}

}  // namespace
}  // namespace zelto::repo

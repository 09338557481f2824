/*
 * Checks the settings table as a key and value store for text, and the typed JSON layer above it.
 * The helpers get and set go through the repository, while rows counts the table directly to tell
 * an overwrite from an added row. An absent key reads as nothing, and so does JSON text that does
 * not fit the wanted type, though its raw text stays stored.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/repo.h"
#include "db/store_fixture.h"

namespace zelto::repo {
namespace {

using testing::StoreTest;

struct Profile {
  std::string name;
  std::int64_t level = 0;
};
ZELTO_JSON_RECORD(Profile, name, level)

class Settings : public StoreTest {
 protected:
  std::optional<std::string> get(const std::string& key) { return run(get_setting(db, key)); }
  void set(const std::string& key, const std::string& value) { run(set_setting(db, key, value)); }
  // An aggregate without grouping gives one row even on an empty table, so the result of step
  // needs no check.
  std::int64_t rows() {
    return run(db::read(db, [](db::Connection& c) {
      auto s = c.prepare("SELECT count(*) FROM Setting");
      s.step();
      return s.int64(0);
    }));
  }
};

TEST_F(Settings, AbsentIsNothingAndEmptyIsAValue) {
  EXPECT_EQ(get("mode"), std::nullopt);
  set("mode", "");
  EXPECT_EQ(get("mode"), std::optional<std::string>(""));
}

TEST_F(Settings, OverwriteKeepsOneRowWithTheLaterValue) {
  set("mode", "personal");
  set("mode", "centre");
  EXPECT_EQ(get("mode"), "centre");
  EXPECT_EQ(rows(), 1);
}

TEST_F(Settings, KeysAreCaseSensitive) {
  set("mode", "centre");
  EXPECT_EQ(get("Mode"), std::nullopt);
  EXPECT_EQ(get("mOde"), std::nullopt);
  set("Mode", "personal");
  // The later write under "Mode" adds a second row and leaves the first untouched.
  EXPECT_EQ(get("mode"), "centre");
  EXPECT_EQ(rows(), 2);
}

TEST_F(Settings, WriteWithWriterGoneStoresNothing) {
  // Builds a handle that shares the file and readers of the fixture but sends its writes to a
  // channel of its own. Moving the receiving end into a local of an inner block destroys it there,
  // so the write must fail with an error instead of waiting for an answer.
  auto channel = util::make_channel<db::WriterJobBox>(db::kWriterQueueCapacity);
  db::Db closed{db.path, channel.first, db.readers, db.blocking};
  { auto gone = std::move(channel.second); }
  try {
    run(set_setting(closed, "mode", "centre"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "writer task is gone");
  }
  EXPECT_EQ(get("mode"), std::nullopt);
}

TEST_F(Settings, JsonValuesRoundTripAndBadTextReadsAsAbsent) {
  auto get_profile = [&] { return run(get_json_setting<Profile>(db, "me")); };
  EXPECT_FALSE(get_profile());

  Profile written;
  written.name = "Ada";
  written.level = 3;
  run(set_json_setting(db, "me", written));
  // Pins the stored text, including the field order given to the record macro.
  EXPECT_EQ(get("me"), R"({"name":"Ada","level":3})");
  auto read_back = get_profile();
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->name, "Ada");
  EXPECT_EQ(read_back->level, 3);

  // Covers text that is not JSON, a missing field, a field of the wrong type and an empty string.
  // The missing level is not filled from its default of 0.
  for (const char* bad : {"not json", R"({"name":"Ada"})", R"({"name":1,"level":3})", ""}) {
    SCOPED_TRACE(bad);
    set("me", bad);
    EXPECT_FALSE(get_profile());
    EXPECT_EQ(get("me"), bad);  // left as it was
  }
  run(set_json_setting(db, "me", written));
  EXPECT_TRUE(get_profile());
}

}  // namespace
}  // namespace zelto::repo

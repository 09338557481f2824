#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/repo.h"
#include "db/store_fixture.h"

namespace zelto::repo {
namespace {

namespace asio = boost::asio;
using testing::StoreTest;

class Settings : public StoreTest {
 protected:
  std::optional<std::string> get(const std::string& key) { return run(get_setting(db, key)); }
  void set(const std::string& key, const std::string& value) {
    run(set_setting(db, key, value));
  }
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
  EXPECT_EQ(get("mode"), "centre");
  EXPECT_EQ(rows(), 2);
}

TEST_F(Settings, WriteWithWriterGoneStoresNothing) {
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

}  // namespace
}  // namespace zelto::repo

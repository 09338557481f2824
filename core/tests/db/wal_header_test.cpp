// The WAL index header a connection reads without a lock, against the commits it must reveal.

#include "db/wal_header.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cannot_run.h"
#include "db/mod.h"
#include "platform/command.h"
#include "platform/temp_folder.h"

namespace zelto::db {
namespace {

using testing::TempFolder;

// What a kept read does first: a read transaction that takes the data version.
void read_version(Connection& conn) {
  in_transaction(conn, [&] { conn.data_version(); });
}

TEST(WalHeader, MovesWithEveryCommitOfAnyConnectionOrProcess) {
  TempFolder folder;
  const auto path = folder.file("store.db");
  auto writer = Connection::open(path);
  configure_connection(writer, false);
  writer.exec("CREATE TABLE t (x)");
  auto reader = Connection::open(path);
  configure_connection(reader, true);

  EXPECT_EQ(reader.wal_header(), std::nullopt);  // no transaction has found it yet
  read_version(reader);
  const auto first = reader.wal_header();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(reader.wal_header(), first);  // steady while nobody commits
  read_version(reader);
  EXPECT_EQ(reader.wal_header(), first);  // the reader's own transactions leave it

  writer.exec("INSERT INTO t VALUES (1)");
  const auto second = reader.wal_header();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second, first);

  const std::vector<std::string> tool{"sqlite3", path, "INSERT INTO t VALUES (2)"};
  const auto other = platform::run_command(tool);
  if (!other) ZELTO_CANNOT_RUN("the sqlite3 tool is not installed");
  ASSERT_EQ(other->exit_code, 0);
  const auto third = reader.wal_header();
  ASSERT_TRUE(third.has_value());
  EXPECT_NE(third, second);
}

TEST(WalHeader, IsNothingOutsideWalMode) {
  TempFolder folder;
  const auto path = folder.file("store.db");
  auto conn = Connection::open(path);
  conn.exec("PRAGMA journal_mode = DELETE; CREATE TABLE t (x)");
  read_version(conn);
  EXPECT_EQ(conn.wal_header(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
}

}  // namespace
}  // namespace zelto::db

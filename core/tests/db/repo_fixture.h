#pragma once
// A migrated store plus direct SQL access, for setting up rows the repository would never write
// and for checking what it did.

#include <cstdint>
#include <string>
#include <vector>

#include "db/store_fixture.h"

namespace zelto::testing {

class RepoTest : public StoreTest {
 protected:
  // Runs `sql` on the write connection.
  void exec(std::string sql) {
    run(db::write(db, [sql = std::move(sql)](db::Connection& c) { c.exec(sql); }));
  }

  std::int64_t count(std::string sql) {
    return run(db::read(db, [sql = std::move(sql)](db::Connection& c) {
      auto s = c.prepare(sql);
      s.step();
      return s.int64(0);
    }));
  }

  // The detail lines of EXPLAIN QUERY PLAN for `sql`.
  std::vector<std::string> plan(std::string sql) {
    return run(db::read(db, [sql = std::move(sql)](db::Connection& c) {
      auto s = c.prepare("EXPLAIN QUERY PLAN " + sql);
      std::vector<std::string> lines;
      while (s.step()) lines.push_back(s.text("detail"));
      return lines;
    }));
  }

  // Makes every insert or update of `table` whose row meets `when` fail, as a damaged or
  // refusing store would.
  void refuse(const std::string& table, const std::string& when) {
    for (const char* event : {"INSERT", "UPDATE"}) {
      exec("CREATE TRIGGER refuse_" + std::string(event) + "_" + table + " BEFORE " + event +
           " ON " + table + " WHEN " + when + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
  }
};

}  // namespace zelto::testing

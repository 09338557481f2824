#pragma once
// A whole core opened in a temporary folder with a manual clock, and small store helpers.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/record.h"
#include "db/repo.h"
#include "db/store_fixture.h"
#include "lib.h"
#include "net/fake_network.h"
#include "platform/credential_store.h"
#include "test_clock.h"
#include "util/clock.h"

namespace zelto::testing {

class AppTest : public ::testing::Test {
 protected:
  TempDir home;
  util::Runtime runtime;
  platform::FileCredentialStore credentials{home.path() / "config"};
  util::ManualClock clock{test_start()};
  std::filesystem::path data = home.path() / "data";
  std::shared_ptr<App> app = open_core();

  // Opens the core on the same folder and keys; the earlier App stays usable.
  std::shared_ptr<App> open_core() {
    lib::Environment env{runtime.blocking(), credentials, clock};
    env.centre_network = offline_platform();
    env.start_tasks = false;
    return runtime.run_sync(lib::open(data, "0.3.0", 65516, env)).app;
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return runtime.run_sync(std::move(task));
  }

  void set(const std::string& key, const std::string& value) {
    run(repo::set_setting(app->db, key, value));
  }
  std::optional<std::string> get(const std::string& key) {
    return run(repo::get_setting(app->db, key));
  }
  // Runs SQL of the test's own (fixture rows, failure triggers) on the writer.
  void exec(std::string sql) {
    run(db::write(app->db, [sql = std::move(sql)](db::Connection& conn) { conn.exec(sql); }));
  }
  std::int64_t count(const std::string& table) {
    return run(db::read(app->db, [table](db::Connection& conn) {
      auto stmt = conn.prepare("SELECT count(*) FROM " + table);
      stmt.step();
      return stmt.int64(0);
    }));
  }
  void hold_token(std::optional<std::string> token) {
    std::lock_guard lock(app->cloud_token_mutex);
    app->cloud_token = std::move(token);
  }
};

}  // namespace zelto::testing

#pragma once
// The command bodies over a real store: the exam engine's fixture (temporary folder, sealed
// packs, manual clock, scripted random bytes) with the signed-in account and JSON helpers.

#include <gtest/gtest.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "cloud/records.h"
#include "db/repo.h"
#include "exam/engine_fixture.h"
#include "util/json.h"

namespace zelto::commands::testing {

class CommandsTest : public exam::testing::EngineTest {
 protected:
  // The personal account the desktop's own sessions belong to.
  void sign_in_me() {
    cloud::Me me{"u1", "ada", "Ada", "Obi", "ada@example.com"};
    run(repo::set_json_setting(app.db, "me", me));
  }

  void set(const std::string& key, const std::string& value) {
    run(repo::set_setting(app.db, key, value));
  }
  std::optional<std::string> get(const std::string& key) {
    return run(repo::get_setting(app.db, key));
  }

  // The result as the frame writes it.
  template <class T>
  std::string text(boost::asio::awaitable<T> task) {
    return json::to_text(run(std::move(task)));
  }
  template <class T>
  nlohmann::json parse(boost::asio::awaitable<T> task) {
    return nlohmann::json::parse(text(std::move(task)));
  }
  static nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text); }
};

}  // namespace zelto::commands::testing

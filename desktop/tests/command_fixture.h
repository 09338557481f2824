#pragma once
// A whole core opened in a temporary folder, kept in a Shell as the program keeps it, pointed at
// a fake online service of its own; commands are called by name through the command table.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/frame.h"
#include "commands/table.h"
#include "lib.h"
#include "shell.h"
#include "sync/check_in_fixture.h"
#include "window_stub.h"

namespace zelto::testing {

class CommandTest : public CheckInTest {
 protected:
  shell::Shell shell;
  WindowStub window;
  commands::Context context{shell, window};

  void SetUp() override {
    CheckInTest::SetUp();
    if (IsSkipped()) return;
    lib::Booted booted;
    booted.address = "0.0.0.0:65516";
    booted.app = app;
    run(shell::store_booted(shell, std::move(booted)));
  }

  commands::Answer call(std::string_view name,
                        const nlohmann::json& args = nlohmann::json::object()) {
    const auto* command = commands::find_command(name);
    EXPECT_NE(command, nullptr) << name;
    return run(commands::run_command(*command, context, args));
  }
  // The result of a call that must succeed, parsed.
  nlohmann::json ok(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.ok ? nlohmann::json::parse(answer.text) : nlohmann::json();
  }
  // The error text of a call that must fail.
  std::string error(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    auto answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << ": " << answer.text;
    return answer.text;
  }

  // Variables of every request of `operation` the fake received, oldest first.
  nlohmann::json variables_of(const std::string& operation) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& request : fake->control_get("requests?operation=" + operation)) {
      out.push_back(request["variables"]);
    }
    return out;
  }

  // A centre account "boss" (token "t9") held in the slot, in centre mode, its centre on this
  // computer with two empty seats "seat-1" and "seat-2".
  void sign_in_centre() {
    fake->control_post(
        "seed",
        {{"accounts", {{{"userName", "boss"}, {"kind", "centre"}, {"token", "t9"}}}},
         {"centres",
          {{{"ownerUsername", "boss"},
            {"id", "c1"},
            {"name", "Unity School"},
            {"device", {{"deviceId", app->machine_id}}},
            {"seats", {{{"id", "seat-1"}, {"number", 1}}, {{"id", "seat-2"}, {"number", 2}}}}}}}});
    hold_token("t9");
    set("mode", "centre");
    set("setupDone", "1");
  }
};

}  // namespace zelto::testing

/*
 * Runs commands through run_command and checks how a JSON argument object becomes typed C++
 * parameters, and how a result or failure becomes an Answer of a flag and a text. Small bodies
 * echo what they receive, so the answer text shows exactly what the decoder produced. The fixture
 * holds the runtime, shell and window stub that a command runs against, and its run helper blocks
 * until the answer is there. The tables compare whole error messages, so a change of wording fails
 * here as much as a change of behaviour.
 */
#include "commands/frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "seat_slip.h"
#include "window_stub.h"

namespace zelto::commands {
namespace {

// Bodies that echo their decoded argument, one per argument type.
template <class T>
nlohmann::json echo(shell::WindowServices&, T value) {
  return json::to_value(value);
}
// Takes raw JSON, so the value reaches the body without conversion to a narrower type.
nlohmann::json echo_json(shell::WindowServices&, nlohmann::json value) { return value; }
std::string needs_core(App&, std::string) { return "ran"; }
void nothing(shell::WindowServices&) {}
// A coroutine body, so the wrapper has to await a result as well as accept a plain return value.
boost::asio::awaitable<std::int64_t> later(shell::WindowServices&, std::int64_t a, std::int64_t b) {
  co_return a + b;
}

struct FrameTest : ::testing::Test {
  util::Runtime runtime{1, 1};
  shell::Shell shell;
  testing::WindowStub window;
  // Built from shell and window, so it must stay declared after them: members are initialised in
  // declaration order.
  Context context{shell, window};

  Answer run(const Command& command, const std::string& args_text) {
    const auto args = nlohmann::json::parse(args_text);
    // run_sync returns only when the coroutine has finished, so the local args outlives its use by
    // the command.
    return runtime.run_sync(run_command(command, context, args));
  }
};

// One table row. The text is compact JSON when ok is true and the full error message when it is
// false.
struct Case {
  std::string what;
  Command command;
  std::string args;
  bool ok;
  std::string text;
};

TEST_F(FrameTest, DecodesEachArgumentType) {
  const auto text = command<&echo<std::string>>("t", "v");
  const auto flag = command<&echo<bool>>("b", "v");
  const auto integer = command<&echo<std::int64_t>>("i", "v");
  const auto opt_text = command<&echo<std::optional<std::string>>>("ot", "v");
  const auto opt_int = command<&echo<std::optional<std::int64_t>>>("oi", "v");
  const auto record = command<&echo<app::NewOwner>>("r", "v");
  const auto records = command<&echo<std::vector<app::NewOwner>>>("rs", "v");
  const auto any = command<&echo_json>("j", "v");
  // The input has an unknown member x and lacks className and seatCode. In owner_out x is gone,
  // the two absent members are null, and the keys are in alphabetical order.
  const std::string owner = R"({"seatId":"s1","fullName":"Ada Obi","username":"ada","x":1})";
  const std::string owner_out =
      R"({"className":null,"fullName":"Ada Obi","seatCode":null,"seatId":"s1","username":"ada"})";

  // Absent and null are different cases: a plain string refuses both with different messages, an
  // optional turns both into null, and raw JSON accepts an explicit null but still needs the key.
  // For integers, 9223372036854775807 is the largest std::int64_t; one more is reported as an
  // invalid value, while 2.5 is reported as an invalid type.
  const std::vector<Case> cases = {
      {"text", text, R"({"v":"abc","extra":1})", true, R"("abc")"},
      {"text absent", text, "{}", false,
       "invalid args `v` for command `t`: command t missing required key v"},
      {"text as number", text, R"({"v":5})", false,
       "invalid args `v` for command `t`: invalid type: integer `5`, expected a string"},
      {"text null", text, R"({"v":null})", false,
       "invalid args `v` for command `t`: invalid type: null, expected a string"},
      {"no object at all", text, "null", false,
       "invalid args `v` for command `t`: command t missing required key v"},
      {"flag", flag, R"({"v":false})", true, "false"},
      {"flag as text", flag, R"({"v":"true"})", false,
       "invalid args `v` for command `b`: invalid type: string \"true\", expected a boolean"},
      {"negative integer", integer, R"({"v":-1})", true, "-1"},
      {"largest integer", integer, R"({"v":9223372036854775807})", true, "9223372036854775807"},
      {"integer too big", integer, R"({"v":9223372036854775808})", false,
       "invalid args `v` for command `i`: invalid value: integer `9223372036854775808`, expected "
       "i64"},
      {"fraction", integer, R"({"v":2.5})", false,
       "invalid args `v` for command `i`: invalid type: floating point `2.5`, expected i64"},
      {"integer absent", integer, "{}", false,
       "invalid args `v` for command `i`: command i missing required key v"},
      {"optional text absent", opt_text, "{}", true, "null"},
      {"optional text null", opt_text, R"({"v":null})", true, "null"},
      {"optional text", opt_text, R"({"v":"x"})", true, R"("x")"},
      {"optional text as flag", opt_text, R"({"v":true})", false,
       "invalid args `v` for command `ot`: invalid type: boolean `true`, expected a string"},
      {"optional integer absent", opt_int, "{}", true, "null"},
      {"optional integer", opt_int, R"({"v":3})", true, "3"},
      {"optional integer fraction", opt_int, R"({"v":1.5})", false,
       "invalid args `v` for command `oi`: invalid type: floating point `1.5`, expected i64"},
      {"record with extra member", record, R"({"v":)" + owner + "}", true, owner_out},
      {"record missing member", record, R"({"v":{"seatId":"s1","username":"ada"}})", false,
       "invalid args `v` for command `r`: missing field `fullName`"},
      {"record member of wrong type", record, R"({"v":{"seatId":1,"fullName":"a","username":"b"}})",
       false, "invalid args `v` for command `r`: invalid type: integer `1`, expected a string"},
      {"list of records", records, R"({"v":[)" + owner + "]}", true, "[" + owner_out + "]"},
      {"list of records as object", records, R"({"v":)" + owner + "}", false,
       "invalid args `v` for command `rs`: invalid type: map, expected a sequence"},
      {"any value", any, R"({"v":{"b":1,"a":[null]}})", true, R"({"a":[null],"b":1})"},
      {"any value null", any, R"({"v":null})", true, "null"},
      {"any value absent", any, "{}", false,
       "invalid args `v` for command `j`: command j missing required key v"},
  };
  for (const auto& c : cases) {
    const auto answer = run(c.command, c.args);
    EXPECT_EQ(answer.ok, c.ok) << c.what;
    EXPECT_EQ(answer.text, c.text) << c.what;
  }
}

// Names are matched to parameters by position in the command call, not by their order in the JSON.
// In the second run a is absent and b has the wrong type, and the answer names a because it is
// decoded first.
TEST_F(FrameTest, ArgumentsDecodeInOrderAndTheFirstFailureWins) {
  const auto sum = command<&later>("sum", "a", "b");
  EXPECT_EQ(run(sum, R"({"b":2,"a":40})").text, "42");
  EXPECT_EQ(run(sum, R"({"b":"x"})").text,
            "invalid args `a` for command `sum`: command sum missing required key a");
}

TEST_F(FrameTest, VoidBodiesAnswerNull) {
  const auto answer = run(command<&nothing>("nothing"), "{}");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, "null");
}

// The fixture's shell has no core ready, so needs_core cannot run here. A missing argument is
// still reported first, which shows that decoding comes before the wait for the core; with good
// arguments the answer is the starting message and not "ran".
TEST_F(FrameTest, CoreCommandsWaitForTheCoreAfterTheirArguments) {
  const auto core = command<&needs_core>("core", "v");
  EXPECT_EQ(run(core, "{}").text,
            "invalid args `v` for command `core`: command core missing required key v");
  const auto answer = run(core, R"({"v":"x"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "The app is still starting.");
}

}  // namespace
}  // namespace zelto::commands

/*
 * Holds fixed the GraphQL text of the cloud operations, the variables each one sends and the way
 * answers become records. The first test needs no server and compares texts. The second sends
 * every operation to a scripted server that refuses, and reads back the recorded requests. The
 * third scripts an answer before each call and checks the decoded value.
 */
#include "cloud/ops.h"

#include <gtest/gtest.h>

#include <functional>

#include "cloud/scripted_http_server.h"

namespace zelto::cloud {
namespace {

using testing::ScriptedHttpServer;
using namespace std::chrono_literals;

TEST(CloudOps, TextsAreAnonymousDocumentsWithTheirSelections) {
  EXPECT_EQ(operation_text(Operation::DesktopLogin),
            "mutation($u: String!, $p: String!) { desktopLogin(userName: $u, password: $p) { token student { id "
            "userName firstName lastName email } } }");
  EXPECT_EQ(operation_text(Operation::DesktopCentre),
            "query { desktopCentre { id name state phone ownerUsername createdAt pausedAt device { deviceId "
            "machineLabel platform lastCheckInAt } seats { id number studentId username fullName className "
            "assignedAt assignedBy leftAt spellingRequest { id seatId kind requestedName reason status createdAt "
            "decidedAt } lastPracticeAt practices websitePassword } } }");
  EXPECT_EQ(operation_text(Operation::DesktopCentreStop), "mutation($d: String!) { desktopCentreStop(deviceId: $d) }");
  // The centre part is taken from centre_selection() and the packs part is left open, so this pins
  // the beginning, the nesting and the end of the text but not everything between.
  const std::string check_in = operation_text(Operation::DesktopCheckIn);
  EXPECT_TRUE(check_in.starts_with("mutation($i: DesktopCheckInInput!) { desktopCheckIn(input: $i) { serverTime kind "
                                   "student { id userName firstName lastName email } centre { " +
                                   centre_selection() + " } packs { "));
  EXPECT_TRUE(check_in.ends_with(" usageAckSeq usageChainOk } }"));
  std::vector<std::string_view> long_ones;
  for (const auto op : kAllOperations) {
    // A selection set without fields is not valid GraphQL, so "{}" must not appear in any text.
    EXPECT_EQ(operation_text(op).find("{}"), std::string::npos);
    if (uses_long_client(op)) long_ones.push_back(operation_name(op));
  }
  // The names come out in the order of kAllOperations, so reordering that list breaks this
  // comparison even if the same four operations use the long client.
  EXPECT_EQ(long_ones, (std::vector<std::string_view>{"getExamCorrections", "desktopCheckIn", "desktopPack",
                                                      "desktopSeatsAssign"}));
}

TEST(CloudOps, EachOperationSendsItsTextAndVariables) {
  ScriptedHttpServer server;
  // A refusal is enough for every case, since only the request is examined; no case needs an
  // answer that decodes into its record.
  server.reply_json(200, R"({"errors":[{"message":"refused"}]})");
  const auto client = new_client(server.url(), "tok", ClientTuning{5s, 5s, {}});
  const nlohmann::json register_input = {{"userName", "boss"}, {"extra", {1, 2}}};
  const nlohmann::json check_in_input = {{"device", {{"deviceId", "m1"}}}, {"packs", nlohmann::json::array()}};
  struct Case {
    Operation op;
    std::function<void()> send;
    nlohmann::json variables;
  };
  // Expected variables are given as sent: " Ada " keeps its spaces, and the two input objects pass
  // through unchanged. An operation without variables still sends an empty object, spelled
  // object() because empty braces would give null.
  const Case cases[] = {
      {Operation::DesktopLogin, [&] { login(client, " Ada ", "p w"); }, {{"p", "p w"}, {"u", " Ada "}}},
      {Operation::Register, [&] { register_account(client, register_input); }, {{"i", register_input}}},
      {Operation::RequestPasswordReset, [&] { request_password_reset(client, "a@b"); }, {{"e", "a@b"}}},
      {Operation::GetExamCorrections, [&] { get_exam_corrections(client, "r1"); }, {{"s", "r1"}}},
      {Operation::DesktopCheckIn, [&] { send_check_in(client, check_in_input); }, {{"i", check_in_input}}},
      {Operation::DesktopCatalogue, [&] { get_catalogue(client, "m1"); }, {{"d", "m1"}}},
      {Operation::DesktopPack, [&] { get_pack(client, "m1", "jamb-maths"); }, {{"d", "m1"}, {"p", "jamb-maths"}}},
      {Operation::DesktopCentre, [&] { get_centre(client); }, nlohmann::json::object()},
      {Operation::DesktopCentreCreate, [&] { create_centre(client, "N", "S", "P"); },
       {{"i", {{"name", "N"}, {"phone", "P"}, {"state", "S"}}}}},
      {Operation::DesktopCentreUpdate, [&] { update_centre(client, "N", "S", "P"); },
       {{"i", {{"name", "N"}, {"phone", "P"}, {"state", "S"}}}}},
      {Operation::DesktopCentreStop, [&] { centre_stop(client, "m1"); }, {{"d", "m1"}}},
      {Operation::DesktopPersonalStop, [&] { personal_stop(client, "m1"); }, {{"d", "m1"}}},
      {Operation::DesktopSeatsAssign,
       [&] {
         // Absent optional members of a seat are left out: s1 sends neither className nor
         // seatCode, while s2 sends both. The seat change request below differs, as its absent
         // reason is sent as an explicit null.
         assign_seats(client, "m1", {{"s1", "Ada Obi", "ada", std::nullopt, std::nullopt}, {"s2", "B", "b", "SS2", "X7"}});
       },
       {{"d", "m1"},
        {"r", nlohmann::json::array({{{"seatId", "s1"}, {"fullName", "Ada Obi"}, {"username", "ada"}},
                                     {{"seatId", "s2"}, {"fullName", "B"}, {"username", "b"}, {"className", "SS2"},
                                      {"seatCode", "X7"}}})}}},
      {Operation::DesktopUsernameCheck, [&] { username_check(client, "ada"); }, {{"u", "ada"}}},
      {Operation::DesktopSeatChangeRequest, [&] { seat_change_request(client, "s1", "spelling", "Ada", std::nullopt); },
       {{"k", "spelling"}, {"n", "Ada"}, {"r", nullptr}, {"s", "s1"}}},
      {Operation::DesktopSeatWebsitePassword, [&] { seat_website_password(client, "s1"); }, {{"s", "s1"}}},
  };
  // An operation added to kAllOperations fails here until it has a case of its own.
  ASSERT_EQ(std::size(cases), kAllOperations.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(operation_name(c.op)));
    EXPECT_THROW(c.send(), CloudError);
    const auto seen = server.seen();
    // The server keeps every request it has seen, so after case i there must be i + 1. A silent
    // retry or a call that sent nothing would show here, and back() is the request just made.
    ASSERT_EQ(seen.size(), i + 1);
    const auto body = nlohmann::json::parse(seen.back().body);
    EXPECT_EQ(body["query"], operation_text(c.op));
    // nlohmann::json keeps object members sorted by name, so the order they were written in does
    // not matter. Comparing the dumped text is stricter than comparing values, as 1 and 1.0 are
    // equal values but different texts.
    EXPECT_EQ(body["variables"].dump(), c.variables.dump());
    EXPECT_EQ(seen.back().headers.at("authorization"), "Bearer tok");
  }
}

TEST(CloudOps, AnswersDecodeAsTheirRecords) {
  ScriptedHttpServer server;
  const auto client = new_client(server.url(), std::nullopt, ClientTuning{5s, 5s, {}});
  // Each answer must be scripted before the call that reads it. A null centre is a valid answer
  // and decodes as nothing.
  server.reply_json(200, R"({"data":{"desktopCentre":null}})");
  EXPECT_EQ(get_centre(client), std::nullopt);
  server.reply_json(200, R"({"data":{"requestPasswordReset":{"success":false}}})");
  // The reset answer is handed back as plain JSON, so success false reaches the caller and is not
  // turned into an exception.
  EXPECT_EQ(request_password_reset(client, "a@b"), nlohmann::json({{"success", false}}));
  // The student here has no email, and the login must still decode.
  server.reply_json(200, R"({"data":{"desktopLogin":{"token":"t","student":{"id":"s","userName":"u","firstName":"F","lastName":"L"}}}})");
  const auto auth = login(client, "u", "p");
  EXPECT_EQ(auth.token, "t");
  EXPECT_EQ(auth.student.user_name, "u");
}

}  // namespace
}  // namespace zelto::cloud

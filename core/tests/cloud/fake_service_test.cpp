// Every operation text against the fake online service, whose schema validates it and which
// records any text, variable or header it finds wrong.

#include <gtest/gtest.h>

#include "cloud/fake_cloud.h"
#include "cloud/device.h"
#include "cloud/ops.h"
#include "test_keys.h"

namespace zelto::cloud {
namespace {

using namespace std::chrono_literals;

// Calls each operation once through the real client functions, then asks the fake what it objected
// to. Three clients take part: one without a token, one with the token that registration returned,
// and one for the seeded account "boss". A second call of any operation would upset the request
// count at the end.
TEST(CloudFakeService, EveryOperationPassesTheSchema) {
  auto fake = testing::FakeCloud::start();
  if (!fake) ZELTO_CANNOT_RUN(testing::kFakeCloudMissing);
  // nlohmann::json turns a braced list into an object when every element is a pair starting with a
  // string, and into an array otherwise. The extra braces around a single record therefore make a
  // list of one. Empty lists are spelled array() because empty braces would give null.
  fake->control_post("seed", {
      {"catalogue", {{{"packId", "p1"}, {"exam", "jamb"}, {"subject", "English"}, {"version", "v2"},
                      {"questions", 1}, {"years", "2019-2023"}, {"sizeBytes", 900}}}},
      {"packs", {{{"packId", "p1"}, {"exam", "jamb"}, {"subject", "English"}, {"version", "v2"},
                  {"years", "2019-2023"},
                  {"questions", {{{"id", "q1"}, {"question", "Q?"}, {"options", {"a", "b"}}, {"examType", "utme"},
                                  {"examSubject", "English"}, {"examYear", "2019"}, {"questionType", "obj"},
                                  {"isAI", false}}}}}}},
      {"corrections", {{"r1", {{"questions", {{{"id", "q1"}, {"question", "Q?"}, {"options", nlohmann::json::array()},
                                               {"isCorrect", true}, {"examSubject", "English"}}}}}}}},
      {"accounts", {{{"userName", "ada"}, {"password", "pw"}}, {{"userName", "boss"}, {"kind", "centre"}, {"token", "t2"}}}},
      {"centres", {{{"ownerUsername", "boss"}, {"seats", {{{"id", "s1"}}}}}}},
  });

  const auto anonymous = new_client(fake->graphql_url(), std::nullopt);
  const Auth owner = register_account(anonymous, {{"userName", "owner"}, {"password", "pw"}, {"firstName", "O"},
                                                  {"lastName", "W"}});
  EXPECT_EQ(login(anonymous, "ada", "pw").student.user_name, "ada");
  EXPECT_TRUE(request_password_reset(anonymous, "nobody@example.com").is_object());

  const auto client = new_client(fake->graphql_url(), owner.token);
  // Must come before create_centre: the new owner has no centre yet, and that has to decode as
  // nothing rather than as an error.
  EXPECT_EQ(get_centre(client), std::nullopt);
  EXPECT_EQ(create_centre(client, "N", "S", "P").owner_username, "owner");
  EXPECT_EQ(update_centre(client, "N2", "S", "P").name, "N2");

  const auto keys = zelto::testing::test_keys(3, 3);
  // The device id "m1" given here is the one the answer's centre must name, and the catalogue,
  // pack and stop calls below use it too.
  const nlohmann::json input = {{"device", device_input(keys, "m1", "desk", "0.3.0")},
                                {"usage", nlohmann::json::array()},
                                {"results", nlohmann::json::array()},
                                {"packs", nlohmann::json::array()}};
  const CheckInDto answer = send_check_in(client, input);
  EXPECT_EQ(answer.kind, "centre");
  ASSERT_TRUE(answer.centre && answer.centre->device);
  EXPECT_EQ(answer.centre->device->device_id, "m1");

  EXPECT_EQ(get_catalogue(client, "m1").size(), 1u);
  EXPECT_EQ(get_pack(client, "m1", "p1").questions.at(0).id, "q1");
  EXPECT_TRUE(get_exam_corrections(client, "r1").questions.at(0).is_correct);
  EXPECT_TRUE(username_check(client, "kemi").available);
  // The seeded token "t2" stands in for a login, and this account's centre already has seat "s1",
  // which the seat calls need.
  const auto boss = new_client(fake->graphql_url(), "t2");
  const auto seats = assign_seats(boss, "m9", {{"s1", "Kemi Ade", "kemi", "SS2", std::nullopt}});
  ASSERT_EQ(seats.size(), 1u);
  EXPECT_TRUE(seats[0].website_password);
  const auto request = seat_change_request(boss, "s1", "spelling", "Kemi Adé", std::nullopt);
  EXPECT_EQ(request.kind, "spelling");
  EXPECT_TRUE(seat_website_password(boss, "s1").website_password);
  EXPECT_TRUE(centre_stop(client, "m1"));
  EXPECT_TRUE(personal_stop(client, "m1"));

  // This build describes itself as "linux"; the fake holds the service to the Windows text.
  nlohmann::json failures = nlohmann::json::array();
  // Only the complaint about the platform text is dropped. Any other recorded failure is kept, and
  // the comparison with an empty array prints it in full.
  for (const auto& failure : fake->control_get("failures")) {
    const auto message = failure.value("message", "");
    if (message.find("i.device.platform is \"linux\"") == std::string::npos) failures.push_back(failure);
  }
  EXPECT_EQ(failures, nlohmann::json::array()) << failures.dump(2);
  const auto requests = fake->control_get("requests");
  // Sixteen operations were called once each, so a retry or a left-out call changes this number.
  EXPECT_EQ(requests.size(), kAllOperations.size());
}

}  // namespace
}  // namespace zelto::cloud

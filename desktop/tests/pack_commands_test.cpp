/*
 * Follows question packs from the cloud into the local database and picture folder, and back out
 * through exams and the pack list. A fake cloud serves the accounts, packs and catalogue that a
 * test seeds, and scripted HTTP servers play the picture hosts, counting the requests they get.
 * Tests seed first and then call hold_token, since a download without a token is refused before
 * the cloud is asked. Captured log lines show which pictures were skipped and how many were
 * cached.
 */
#include "commands/pack_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cloud/fake_cloud.h"
#include "cloud/scripted_http_server.h"
#include "commands/exam_commands.h"
#include "commands_fixture.h"
#include "crypto.h"
#include "util/log.h"

namespace zelto::commands::testing {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using zelto::testing::FakeCloud;
using zelto::testing::ScriptedHttpServer;

constexpr const char* kBiology = "jamb:Biology";

// The options carry a letter label and stray spaces on purpose, so that a test can see them
// cleaned when the pack is opened. A null image means a question without a picture.
nlohmann::json question(const std::string& id, nlohmann::json image,
                        const std::string& type = "obj") {
  return {{"id", id},
          {"question", "Q " + id},
          {"options", {"A. one", " two "}},
          {"answer", "A"},
          {"explanation", nullptr},
          {"examType", "utme"},
          {"examSubject", "Biology"},
          {"examYear", "2019"},
          {"questionType", type},
          {"imageUrl", std::move(image)},
          {"isAI", false}};
}

class PackCommandsTest : public CommandsTest {
 protected:
  // Starting the fake cloud can fail and leave this empty, so SetUp tests it before the first use.
  std::optional<FakeCloud> fake = FakeCloud::start();
  ScriptedHttpServer ok, missing, announced_big, exact;
  cloud::HttpSettings pictures{std::chrono::milliseconds(5000), {}};

  void SetUp() override {
    if (!fake) ZELTO_CANNOT_RUN(zelto::testing::kFakeCloudMissing);
    set("apiEndpoint", fake->graphql_url());
    ok.reply(ScriptedHttpServer::response(200, "PNG-BYTES", "image/png"));
    missing.reply("HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\nconnection: close\r\n\r\n");
    // Announces 5242881 bytes, one more than 5 x 1024 x 1024, and sends no body, so the picture
    // has to be refused on its header.
    announced_big.reply("HTTP/1.1 200 OK\r\ncontent-length: 5242881\r\nconnection: close\r\n\r\n");
    // A picture of exactly kMaxPictureBytes, to show that the limit itself is still accepted.
    exact.reply(
        ScriptedHttpServer::response(200, std::string(kMaxPictureBytes, 'x'), "image/jpeg"));
  }

  void seed(const nlohmann::json& data) { fake->control_post("seed", data); }

  void hold_token(const std::string& token) {
    // cloud_token is shared state of the app, so it is written under its mutex.
    std::lock_guard lock(app.cloud_token_mutex);
    app.cloud_token = token;
  }

  // Nine questions that differ in their picture: b0 and b1 share one, b2 is not found, b3 is too
  // big, b4 is at the limit, b5 is a local path, b6 has a capital scheme, b7 is blank and b8 has
  // none. b8 also arrives with the type Theory.
  nlohmann::json biology() {
    return {
        {"packId", kBiology},
        {"exam", "jamb"},
        {"subject", "Biology"},
        {"version", "v1"},
        {"years", "2019 to 2023"},
        {"questions",
         {question("b0", ok.url("/a.png")), question("b1", ok.url("/a.png")),
          question("b2", missing.url("/gone.png")), question("b3", announced_big.url("/big.gif")),
          question("b4", exact.url("/exact.jpg")), question("b5", "/local.png"),
          question("b6", "HTTP://upper.example/x.png"), question("b7", "   "),
          question("b8", nullptr, "Theory")}}};
  }

  std::filesystem::path picture(const std::string& url) {
    return app.pictures_dir / packs::image_file_name(url);
  }

  // Keeps just the lines of the pack code, so that logging from elsewhere cannot upset the exact
  // comparison of the list.
  std::vector<std::string> warnings(const log::CaptureSink& capture) {
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
      if (line.starts_with("WARN zelto_core::packs") || line.starts_with("INFO zelto_core::packs"))
        out.push_back(line);
    }
    return out;
  }
};

TEST_F(PackCommandsTest, DownloadStoresTheQuestionsAndCachesThePictures) {
  seed({{"accounts",
         {{{"userName", "ada"}, {"firstName", "Ada"}, {"lastName", "Obi"}, {"token", "t1"}}}},
        {"packs", {biology()}}});
  EXPECT_EQ(error_of(download_pack_with(app, kBiology, pictures)), "NEEDS_PASSWORD");
  // The refusal came before any request for the pack was sent.
  EXPECT_EQ(fake->control_get("requests?operation=desktopPack"), nlohmann::json::array());
  hold_token("t1");
  EXPECT_EQ(error_of(download_pack_with(app, "jamb:Nothing", pictures)), "Pack not found.");

  const std::string entry =
      R"({"id":"jamb:Biology","exam":"jamb","subject":"Biology","years":"2019 to 2023","questions":9,"sizeMb":0.0,"status":"ready"})";
  {
    const log::CaptureSink capture;
    EXPECT_EQ(text(download_pack_with(app, kBiology, pictures)), entry);
    // The failed pictures do not fail the download; they leave a warning each. The two cached ones
    // are a.png and exact.jpg, while b5 to b8 cause neither a fetch nor a warning.
    EXPECT_THAT(warnings(capture),
                ElementsAre("WARN zelto_core::packs: picture " + missing.url("/gone.png") +
                                ": HTTP 404 Not Found",
                            "WARN zelto_core::packs: picture " + announced_big.url("/big.gif") +
                                ": too big, skipped",
                            "INFO zelto_core::packs: jamb:Biology: cached 2 picture(s)"));
  }
  // b0 and b1 name the same address, which is fetched once.
  EXPECT_EQ(ok.seen().size(), 1u);
  std::ifstream in(picture(ok.url("/a.png")), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PNG-BYTES");
  EXPECT_EQ(std::filesystem::file_size(picture(exact.url("/exact.jpg"))), kMaxPictureBytes);
  EXPECT_FALSE(std::filesystem::exists(picture("/local.png")));
  EXPECT_EQ(activity().front().text, "Downloaded 9 questions for Biology.");

  const auto stored = run(repo::pack_questions(app.db, kBiology));
  ASSERT_EQ(stored.size(), 9u);
  // The ninth stored row reads obj although b8 was sent as Theory.
  EXPECT_EQ(stored[8].kind, "obj");
  const auto opened = run(packs::open_questions(app, kBiology));
  // Opening the pack strips the label from "A. one" and the spaces from " two ", and a blank image
  // address becomes no image.
  EXPECT_EQ(opened->find("b0")->options, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(opened->find("b7")->image_url, std::nullopt);

  // The window sees the cached picture through the local server.
  sign_in_me();
  const std::string session = parse(exam_start(app, jamb({"Biology"}, "me")))["id"];
  EXPECT_EQ(parse(exam_question(app, session, "b0"))["imageUrl"],
            "http://127.0.0.1:0/assets/" + packs::image_file_name(ok.url("/a.png")));
  // b2 was never cached, so its question keeps the remote address.
  EXPECT_EQ(parse(exam_question(app, session, "b2"))["imageUrl"], missing.url("/gone.png"));

  // Again: only the pictures still missing are asked for, and nothing new is cached.
  const log::CaptureSink again;
  // Pictures already on disk are not requested again, so both servers still count one request.
  // With nothing new stored, the "cached" line is not logged at all.
  EXPECT_EQ(text(download_pack_with(app, kBiology, pictures)), entry);
  EXPECT_EQ(ok.seen().size(), 1u);
  EXPECT_EQ(exact.seen().size(), 1u);
  EXPECT_THAT(warnings(again), Not(Contains(HasSubstr("cached"))));
}

// A refused pack must leave no row behind, whether it is refused for its exam name or by the
// database. Exam kinds are matched by case, so "JAMB" is unknown where "jamb" works.
TEST_F(PackCommandsTest, RefusedPackAnswers) {
  auto capital = biology();
  capital["packId"] = "jamb:Shouting";
  capital["exam"] = "JAMB";
  // Keeps the question ids b0 to b8 of the first pack, which is what makes the second insert
  // collide.
  auto clash = biology();
  clash["packId"] = "waec:Biology";
  clash["exam"] = "waec";
  seed({{"accounts",
         {{{"userName", "ada"}, {"firstName", "Ada"}, {"lastName", "Obi"}, {"token", "t1"}}}},
        {"packs", {capital, biology(), clash}}});
  hold_token("t1");
  EXPECT_EQ(error_of(download_pack_with(app, "jamb:Shouting", pictures)), "unknown exam kind JAMB");
  EXPECT_EQ(run(repo::get_pack(app.db, "jamb:Shouting")), std::nullopt);
  run(download_pack_with(app, kBiology, pictures));
  // The same question ids under another pack: the transaction fails whole.
  EXPECT_THAT(error_of(download_pack_with(app, "waec:Biology", pictures)), HasSubstr("UNIQUE"));
  EXPECT_EQ(run(repo::get_pack(app.db, "waec:Biology")), std::nullopt);
}

TEST_F(PackCommandsTest, ListRefreshRemove) {
  seed({{"accounts",
         {{{"userName", "ada"}, {"firstName", "Ada"}, {"lastName", "Obi"}, {"token", "t1"}}}},
        {"packs", {biology()}},
        {"catalogue",
         {{{"packId", kBiology},
           {"exam", "jamb"},
           {"subject", "Biology"},
           {"version", "v2"},
           {"questions", 12},
           {"years", "2019 to 2024"},
           {"sizeBytes", 3145728}},
          {{"packId", "waec:Physics"},
           {"exam", "waec"},
           {"subject", "Physics"},
           {"version", "v1"},
           {"questions", 40},
           {"years", "2015 to 2020"},
           {"sizeBytes", 104858}}}}});
  EXPECT_EQ(text(list_packs(app, true)), "[]");  // not signed in: the stored list
  hold_token("t1");
  run(download_pack_with(app, kBiology, pictures));
  // The stored pack is v1 and the catalogue has v2, so the status is update. Its question count
  // and size still describe the downloaded copy, while the years already come from the catalogue.
  // Physics is not downloaded and shows 104858 / 1048576 = 0.1 MB.
  EXPECT_EQ(
      text(list_packs(app, true)),
      R"([{"id":"jamb:Biology","exam":"jamb","subject":"Biology","years":"2019 to 2024","questions":9,"sizeMb":0.0,"status":"update"},)"
      R"({"id":"waec:Physics","exam":"waec","subject":"Physics","years":"2015 to 2020","questions":40,"sizeMb":0.1,"status":"download"}])");
  run(remove_pack(app, kBiology));
  // Removing an unknown pack is not an error.
  run(remove_pack(app, "no:such"));
  // With its questions gone, the pack stays listed with the catalogue's figures: 12 questions and
  // 3145728 / 1048576 = 3.0 MB, ready to download again.
  EXPECT_EQ(
      parse(list_packs(app, false))[0],
      parse(
          R"({"id":"jamb:Biology","exam":"jamb","subject":"Biology","years":"2019 to 2024","questions":12,"sizeMb":3.0,"status":"download"})"));
  // Removing a pack leaves its cached pictures on disk.
  EXPECT_TRUE(std::filesystem::exists(picture(ok.url("/a.png"))));
  EXPECT_EQ(error_of(packs::open_questions(app, kBiology)), "jamb:Biology is not downloaded");

  set("apiEndpoint",
      "http://127.0.0.1:" + std::to_string(zelto::testing::closed_port()) + "/graphql");
  // Unreachable: the check fails with the reason, the stored list is still there.
  EXPECT_THAT(error_of(list_packs(app, true)), HasSubstr("Couldn't reach Zelto"));
  EXPECT_EQ(parse(list_packs(app, false)).size(), 2u);
}

TEST(PackImageUrls, HttpAddressesOnceInFirstOrder) {
  std::vector<packs::OpenQuestion> questions(6);
  const std::optional<std::string> images[] = {"https://a/1.png", "/assets/x.png", "http://b/2",
                                               "https://a/1.png", "HTTP://c/3",    std::nullopt};
  for (std::size_t i = 0; i < questions.size(); ++i) questions[i].image_url = images[i];
  EXPECT_THAT(shell::pack_image_urls(questions), ElementsAre("https://a/1.png", "http://b/2"));
}

TEST(PictureFetch, UnreachableAddressIsLoggedAndSkipped) {
  const zelto::testing::TempDir folder;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(zelto::testing::closed_port()) + "/p.png";
  const log::CaptureSink capture;
  // A picture that cannot be fetched does not throw. The return value counts the pictures stored,
  // here 0, and the reason goes to the log.
  EXPECT_EQ(fetch_pictures(folder.path(), {url}, {std::chrono::milliseconds(3000), {}}), 0u);
  EXPECT_THAT(capture.lines(),
              Contains(StartsWith("WARN zelto_core::packs: picture " + url + ": ")));
}

}  // namespace
}  // namespace zelto::commands::testing

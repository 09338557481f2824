// The information handlers on a real server (exact replies, key order included) and the
// catalogue builder.

#include "server/info.h"

#include <gtest/gtest.h>

#include "exam/config.h"
#include "exam/mark.h"
#include "server/server_fixture.h"
#include "util/time.h"

namespace zelto::testing {
namespace {

// The port is opened while the fixture is being built, so each case has its own listener on the
// learner routes before its body runs.
class InfoTest : public ServerTest {
 protected:
  // Must stay above the client: members are initialised in declaration order, and the client is
  // built from this port.
  std::uint16_t port = start();
  HttpClient client{port};

  // Writes the row directly into the table. The values are joined into the SQL unescaped, so an
  // argument must not hold a single quote. With downloaded false the time is NULL, which marks a
  // pack the catalogue has to leave out.
  void add_pack(const std::string& exam, const std::string& subject, const std::string& years,
                bool downloaded = true) {
    exec("INSERT INTO Pack (id, exam, subject, years, downloadedAt) VALUES ('" + exam + ":" +
         subject + "', '" + exam + "', '" + subject + "', '" + years + "', " +
         (downloaded ? "'2027-01-01T00:00:00+00:00'" : "NULL") + ")");
  }
};

TEST_F(InfoTest, HealthBeforeAndAfterSetUp) {
  // Compared as whole text, so a changed key order fails too. The server reads the same manual
  // clock as the case, which is why serverTime can be predicted exactly.
  const std::string fresh = R"({"centreName":null,"mode":"none","ok":true,"serverTime":")" +
                            util::offset_time(clock.now()) + R"(","version":"0.3.0"})";
  EXPECT_EQ(client.get("/api/health").body, fresh);
  EXPECT_EQ(client.get("/api/health").header("content-type"), "application/json");

  set("mode", "centre");
  set("centre",
      R"({"id":"c1","name":"Unity College","state":"Lagos","phone":"1","ownerUsername":"o"})");
  // Moves past a full second, so a reply that repeated the first serverTime would not match.
  clock.advance(std::chrono::milliseconds(1250));
  EXPECT_EQ(client.get("/api/health").body,
            R"({"centreName":"Unity College","mode":"centre","ok":true,"serverTime":")" +
                util::offset_time(clock.now()) + R"(","version":"0.3.0"})");

  set("centre", "not json");
  // A stored centre that does not parse gives a null name rather than a failed request; the body
  // itself must still be JSON, or parse would throw.
  EXPECT_EQ(nlohmann::json::parse(client.get("/api/health").body)["centreName"], nullptr);
  auto head = client.send("HEAD", "/api/health");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(client.send("POST", "/api/health", {"Content-Type:"}, std::string()).status, 405);
}

TEST_F(InfoTest, CatalogueNeedsALearnerAndListsDownloadedPacks) {
  // The refusals come in a fixed order: 503 until the computer is a centre, then 401 until a
  // learner's token is sent.
  EXPECT_EQ(client.get("/api/catalogue").status, 503);
  make_centre();
  EXPECT_EQ(client.get("/api/catalogue").status, 401);
  add_seat("seat-1", 1, "ada", "Ada Obi");
  sign_in("tok", "seat-1");
  EXPECT_EQ(client.get("/api/catalogue", {bearer("tok")}).body,
            R"({"aiExamYear":"2027","subjects":{},"years":{}})");

  // The packs go in out of alphabetical order and come back sorted. The two jamb ranges overlap:
  // 2010 to 2012 and 2012 to 2013 merge into 2013, 2012, 2011, 2010, newest first and with 2012
  // once.
  add_pack("jamb", "Physics", "2010 to 2012");
  add_pack("jamb", "English Language", "2012 to 2013");
  add_pack("waec", "Biology", "2015");
  // A range that runs backwards adds no years, and neither does the single year of Biology, so
  // waec has an empty list while both its subjects are still shown.
  add_pack("waec", "Chemistry", "2020 to 2018");
  // Not downloaded, so the reply has no ai entry under subjects or years.
  add_pack("ai", "Mathematics", "2027 to 2027", false);
  EXPECT_EQ(client.get("/api/catalogue", {bearer("tok")}).body,
            R"({"aiExamYear":"2027","subjects":{"jamb":["English Language","Physics"],)"
            R"("waec":["Biology","Chemistry"]},"years":{"jamb":["2013","2012","2011","2010"],)"
            R"("waec":[]}})");
}

TEST_F(InfoTest, MeGivesCentreRecentResultsAndSeat) {
  make_centre();
  add_seat("seat-1", 4, "ada", "Ada Obi");
  add_seat("seat-2", 5, "bola", "Bola Ade");
  sign_in("tok", "seat-1");
  EXPECT_EQ(client.get("/api/me").status, 401);
  // With no centre stored the name is an empty string here, where the health reply gives null. A
  // seat without sessions has zero practices and a null lastPracticeAt.
  const std::string empty_me =
      R"({"centreName":"","recent":[],"seat":{"id":"seat-1","lastPracticeAt":null,"leftAt":null,)"
      R"("number":4,"owner":{"assignedAt":"2026-01-01T00:00:00+00:00","assignedBy":"admin",)"
      R"("className":null,"fullName":"Ada Obi","studentId":"st-seat-1","username":"ada"},)"
      R"("pinLockedUntil":null,"pinSet":false,"practices":0,"spellingRequest":null}})";
  EXPECT_EQ(client.get("/api/me", {bearer("tok")}).body, empty_me);

  // Stores one session under the username ada whatever the seat, so the cases below can differ by
  // seat and status alone. No seat stands for a session that belongs to none.
  auto session = [&](const std::string& id, std::optional<std::string> seat,
                     const std::string& surface, const std::string& status) {
    repo::SessionRow row;
    row.id = id;
    row.surface = surface;
    row.seat_id = std::move(seat);
    row.username = "ada";
    row.display_name = "Ada Obi";
    exam::ExamConfig config;
    config.surface = surface;
    config.exam = exam::ExamKind::Jamb;
    config.subjects = {"Physics"};
    config.year = "2015";
    row.config_json = exam::write_config(config);
    row.question_ids_json = "[]";
    row.answers_json = "{}";
    row.typed_json = "{}";
    row.started_at = "2027-01-10T08:00:00+00:00";
    row.duration_sec = 1800;
    row.time_used_sec = 600;
    row.status = status;
    // A session in progress has neither a submission time nor a result. The others get 75 out of
    // 100, and their 600 seconds used agree with the ten minutes from start to submission, hence
    // "minutes":10 in the reply.
    if (status != "in_progress") {
      row.submitted_at = "2027-01-10T08:10:00+00:00";
      exam::ResultView result;
      exam::SubjectScore score;
      score.name = "Physics";
      score.right = 3;
      score.total = 4;
      score.score = 75;
      result.by_subject = {score};
      result.total = 75;
      result.out_of = 100;
      row.result_json = exam::write_result(result);
    }
    run(repo::insert_session(app->db, std::move(row)));
  };
  // One of these four may appear: "open" is not submitted, "other" belongs to seat-2 and "desk"
  // has no seat. As all share a username, choosing by username instead of seat would let the last
  // two in.
  session("done", "seat-1", "learn", "submitted");
  session("open", "seat-1", "learn", "in_progress");
  session("other", "seat-2", "learn", "submitted");
  session("desk", std::nullopt, "me", "submitted");
  set("centre",
      R"({"id":"c1","name":"Unity College","state":"Lagos","phone":"1","ownerUsername":"o"})");

  // The practice count follows the same choice and is 1, not 4. lastPracticeAt is the session's
  // start, 08:00, while "at" in the recent list is its submission, 08:10.
  EXPECT_EQ(
      client.get("/api/me", {bearer("tok")}).body,
      R"({"centreName":"Unity College","recent":[{"at":"2027-01-10T08:10:00+00:00","competition":null,)"
      R"("displayName":"Ada Obi","exam":"jamb","id":"done","minutes":10,"origin":"here","outOf":100,)"
      R"("seatId":"seat-1","subjects":[{"name":"Physics","right":3,"score":75,"total":4}],)"
      R"("theoryPending":0,"total":75,"uploaded":false,"username":"ada","year":"2015"}],)"
      R"("seat":{"id":"seat-1","lastPracticeAt":"2027-01-10T08:00:00+00:00","leftAt":null,)"
      R"("number":4,"owner":{"assignedAt":"2026-01-01T00:00:00+00:00","assignedBy":"admin",)"
      R"("className":null,"fullName":"Ada Obi","studentId":"st-seat-1","username":"ada"},)"
      R"("pinLockedUntil":null,"pinSet":false,"practices":1,"spellingRequest":null}})");
}

TEST(Catalogue, SplitYearRange) {
  using server::split_year_range;
  using V = std::vector<std::int64_t>;
  // The text is cut at each " to " and the pieces that are whole numbers are kept in their order,
  // however many there are.
  EXPECT_EQ(split_year_range("2010 to 2023"), (V{2010, 2023}));
  EXPECT_EQ(split_year_range("2015"), (V{2015}));
  EXPECT_EQ(split_year_range("2010 to 2015 to 2020"), (V{2010, 2015, 2020}));
  // Outer spaces are dropped and a leading sign is accepted, so " +5" gives 5.
  EXPECT_EQ(split_year_range(" +5 to -3 "), (V{5, -3}));
  // The separator is case-sensitive: this stays one piece, which is not a number.
  EXPECT_EQ(split_year_range("2010 To 2012"), V{});
  // Bad pieces are skipped without losing the good one: "x", an empty piece and a number one above
  // the largest 64-bit signed value all go, and 2012 stays.
  EXPECT_EQ(split_year_range("x to 2012 to  to 9223372036854775808"), (V{2012}));
  // Two signs or trailing letters spoil a piece, so just the 2 is left.
  EXPECT_EQ(split_year_range("+-1 to 1a to 2"), (V{2}));
  EXPECT_EQ(split_year_range(""), V{});
}

TEST(Catalogue, HugeRangeIsBounded) {
  repo::PackRow pack;
  pack.exam = "jamb";
  pack.subject = "Physics";
  // The widest range the type can hold. Its count of years, 2 to the power 64, does not fit in 64
  // bits, so the limit of 1000 cannot rest on a plain end minus start plus one.
  pack.years = "-9223372036854775808 to 9223372036854775807";
  pack.downloaded_at = "2027-01-01T00:00:00+00:00";
  const auto catalogue = server::build_catalogue({pack});
  EXPECT_EQ(catalogue.years.at("jamb").size(), 1000u);
  // Ends at the largest value, where a loop stepping one past the end would overflow; both years
  // must still come out, newest first.
  pack.years = "9223372036854775806 to 9223372036854775807";
  EXPECT_EQ(server::build_catalogue({pack}).years.at("jamb"),
            (std::vector<std::string>{"9223372036854775807", "9223372036854775806"}));
}

}  // namespace
}  // namespace zelto::testing

// The HTTP layer on a real listener with a table of test routes: routing, HEAD, 405, the body
// rules, keep-alive, the peer address, guards and the error reply of a failing handler.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/dispatch.h"
#include "server/errors.h"
#include "server/guards.h"
#include "server/server_fixture.h"
#include "util/time.h"

namespace zelto::testing {
namespace {

namespace http = boost::beast::http;
using server::Guard;
using server::Reply;
using server::Request;
using server::Route;

// Both members are required in the JSON: the default of count does not stand in for a missing one,
// which BodyRules expects to be refused with 422.
struct EchoBody {
  std::string name;
  std::int64_t count = 0;
};
ZELTO_JSON_RECORD(EchoBody, name, count)

boost::asio::awaitable<Reply> echo(App&, Request& request) {
  // Relies on the route naming json_body<EchoBody>, as both echo routes do, so the body is parsed
  // and checked before the handler runs.
  const auto& body = request.body_as<EchoBody>();
  co_return server::json_reply({{"count", body.count}, {"name", body.name}});
}

// Sends back what routing and the guard have put into the request, so a test can see it from
// outside. The seat members appear only when a guard has set the learner.
boost::asio::awaitable<Reply> describe_request(App&, Request& request) {
  nlohmann::json out;
  out["peer"] = request.peer.address().to_string();
  out["id"] = request.param("id");
  // Both branches must have the same type, so the null is written as a JSON value; an absent token
  // thus differs from an empty one.
  out["bearer"] = request.bearer ? nlohmann::json(*request.bearer) : nlohmann::json(nullptr);
  if (request.learner) {
    out["seat"] = request.learner->seat().id;
    out["username"] = request.learner->seat().username.value_or("");
    out["lastSeen"] = util::offset_time(request.learner->sign_in.last_seen);
  }
  co_return server::json_reply(out);
}

boost::asio::awaitable<Reply> fail(App&, Request&) {
  // The co_return after the throw is never reached but makes this a coroutine, so the error comes
  // up when the reply is awaited and not when the handler is called.
  throw Error("store is busy").with_context("read the seats");
  co_return Reply();
}

// The two echo routes differ only in their guard, which shows whether the body or the guard is
// checked first. "/item/:id" has two methods, so a 405 there has a list to report.
const Route kTestRoutes[] = {
    {http::verb::post, "/echo", echo, Guard::None, server::json_body<EchoBody>},
    {http::verb::post, "/guarded-echo", echo, Guard::Learner, server::json_body<EchoBody>},
    {http::verb::get, "/item/:id", describe_request, Guard::None},
    {http::verb::delete_, "/item/:id", describe_request, Guard::None},
    {http::verb::get, "/learner", describe_request, Guard::Learner},
    {http::verb::get, "/own/:id", describe_request, Guard::OwnSession},
    {http::verb::post, "/bearer", describe_request, Guard::Bearer},
    {http::verb::get, "/centre", describe_request, Guard::Centre},
    {http::verb::get, "/fail", fail, Guard::None},
};

class HttpLayerTest : public ServerTest {
 protected:
  // Must be declared before the client, which is built from the port the started server returns.
  std::uint16_t port = start(kTestRoutes);
  HttpClient client{port};
};

TEST_F(HttpLayerTest, RoutesParametersMethodsAndFallback) {
  // The encoded slash stays inside the one parameter, so the path is split before it is decoded;
  // the other way round this would be two segments and no match.
  auto item = client.get("/item/a%20b%2Fc");
  EXPECT_EQ(item.status, 200);
  EXPECT_EQ(nlohmann::json::parse(item.body)["id"], "a b/c");
  EXPECT_EQ(nlohmann::json::parse(item.body)["peer"], "127.0.0.1");

  auto get_x = client.get("/item/x");
  auto head = client.send("HEAD", "/item/x");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // HEAD sends no body but still announces the length that GET has.
  EXPECT_EQ(head.header("content-length"), get_x.header("content-length"));
  EXPECT_EQ(head.header("content-type"), "application/json");

  // The empty "Content-Type:" stops libcurl from adding a type of its own to the body.
  auto wrong = client.send("POST", "/item/x", {"Content-Type:"}, std::string("ignored"));
  EXPECT_EQ(wrong.status, 405);
  // HEAD is listed although the table has no route for it, because the GET route answers it.
  EXPECT_EQ(wrong.header("allow"), "GET,HEAD,DELETE");
  EXPECT_EQ(wrong.body, "");
  EXPECT_EQ(client.get("/echo").header("allow"), "POST");

  // Unknown paths, an empty parameter and a trailing slash are not routes: the web app answers.
  for (const char* path : {"/nothing", "/api/unknown", "/item/", "/item/x/", "/item/%zz"}) {
    // "%zz" is no valid percent code, so that path matches no parameter either. A POST gets the
    // page as well, not a 405.
    auto page = client.send("POST", path, {"Content-Type:"}, std::string("x"));
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8") << path;
  }
}

TEST_F(HttpLayerTest, KeepsTheConnectionAlive) {
  // The first request opens the connection; the zeros after it show that a POST, the fallback page
  // and HEAD all leave it usable.
  EXPECT_EQ(client.get("/item/1").new_connections, 1);
  EXPECT_EQ(client.post_json("/echo", R"({"name":"a","count":1})").new_connections, 0);
  EXPECT_EQ(client.get("/nothing").new_connections, 0);
  EXPECT_EQ(client.send("HEAD", "/item/2").new_connections, 0);
  // A body sent to a route without one is read and dropped; the next request still parses.
  auto both = raw_exchange(port,
                           "POST /item/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                           "GET /item/2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // Both requests go out at once on one connection. Had the five bytes of "hello" stayed unread,
  // they would run into the next request line and the second reply would be missing.
  EXPECT_NE(both.find("405 Method Not Allowed"), std::string::npos) << both;
  EXPECT_NE(both.find(R"("id":"2")"), std::string::npos) << both;
}

TEST_F(HttpLayerTest, RoutesAnAbsoluteFormTargetByItsPath) {
  // The form used towards proxies has scheme and host before the path. The query is cut off as
  // well, so the id is "abc" and not "abc?x=1".
  auto absolute = raw_exchange(
      port, "GET http://127.0.0.1/item/abc?x=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(absolute.starts_with("HTTP/1.1 200")) << absolute;
  EXPECT_NE(absolute.find(R"("id":"abc")"), std::string::npos) << absolute;
  // The scheme is in capitals and no path follows the host; the web app answers this, as it does
  // other targets without a route.
  auto root =
      raw_exchange(port, "GET HTTP://host HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(root.find("text/html"), std::string::npos) << root;
}

TEST_F(HttpLayerTest, EveryReplyForbidsSniffing) {
  // These give a handler's reply, the fallback page, a 405 and a 500; the POST after the loop adds
  // a refused body.
  for (const char* path : {"/item/1", "/nothing", "/echo", "/fail"}) {
    EXPECT_EQ(client.get(path).header("x-content-type-options"), "nosniff") << path;
  }
  EXPECT_EQ(client.post_json("/echo", "[").header("x-content-type-options"), "nosniff");
}

// Trailer fields too large for the header parser once ended the whole program from inside
// Beast's read; they now count against the read buffer and end only their own request.
TEST_F(HttpLayerTest, HugeTrailerEndsOnlyItsRequest) {
  const std::string huge(65'534, 'v');
  // The size sits in the value of the first trailer and in the name of the second; the third is a
  // smaller one that must end in the same way.
  const std::vector<std::string> trailers = {"X-Big: " + huge, huge + ": v",
                                             "X-Mid: " + std::string(20'000, 'v')};
  for (const auto& trailer : trailers) {
    for (const char* target : {"/item/1", "/echo"}) {
      RawConnection connection(port);
      // The chunk size 0 ends the body at once, so what follows is read as trailer fields. The
      // target is compared as a std::string because comparing two char pointers would compare
      // addresses.
      connection.send(std::string(target == std::string("/echo") ? "POST " : "GET ") + target +
                      " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json"
                      "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" +
                      trailer + "\r\n\r\n");
      connection.finish_sending();
      // A 400 when it still reaches the client, else the connection just ends; it is never
      // left open.
      const auto reply = connection.receive_until_closed();
      ASSERT_TRUE(reply) << "left open: " << target;
      EXPECT_TRUE(reply->empty() || reply->starts_with("HTTP/1.1 400")) << reply->substr(0, 80);
    }
  }
  // Shows that the server still answers an ordinary request after all six attempts.
  EXPECT_EQ(client.get("/item/2").status, 200);
}

TEST_F(HttpLayerTest, SpeaksHttpOneOnly) {
  // An HTTP/1.0 request needs no Host field and is answered in its own version, while a refused
  // version or unreadable line gets a 400 marked HTTP/1.1.
  auto old = raw_exchange(port, "GET /item/7 HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(old.starts_with("HTTP/1.0 200 OK")) << old;
  auto two = raw_exchange(port, "GET /item/7 HTTP/2.0\r\n\r\n");
  EXPECT_TRUE(two.starts_with("HTTP/1.1 400")) << two;
  auto junk = raw_exchange(port, "NOT HTTP\r\n\r\n");
  EXPECT_TRUE(junk.starts_with("HTTP/1.1 400")) << junk;
}

// The status line and fields byte for byte: the reply's own fields, then the connection's, then
// the two every reply carries; HEAD keeps the length of what GET would send.
TEST_F(HttpLayerTest, ReplyHeadsAreWrittenExactly) {
  // nlohmann::json sorts object members by name, so the text is fixed. The bearer is null because
  // this route has no guard that reads one.
  const std::string body = R"({"bearer":null,"id":"7","peer":"127.0.0.1"})";
  const std::string length = std::to_string(body.size());
  const std::string fields = "Content-Type: application/json\r\n";
  const std::string tail =
      "x-content-type-options: nosniff\r\nContent-Length: " + length + "\r\n\r\n";
  struct Case {
    std::string request;
    std::string reply;
  };
  // HTTP/1.1 stays open by default and HTTP/1.0 closes, so a Connection field is written only
  // where the reply departs from the default of its version.
  const Case cases[] = {
      {"GET /item/7 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + fields + "Connection: close\r\n" + tail + body},
      {"GET /item/7 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK\r\n" + fields + tail + body},
      {"GET /item/7 HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n" + fields + tail + body},
      {"GET /item/7 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.0 200 OK\r\n" + fields + "Connection: keep-alive\r\n" + tail + body},
      {"HEAD /item/7 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + fields + "Connection: close\r\n" + tail},
  };
  // raw_exchange closes its sending side, so the server also ends the kept-alive connections and
  // the whole reply can be compared.
  for (const auto& c : cases) EXPECT_EQ(raw_exchange(port, c.request), c.reply) << c.request;
}

TEST_F(HttpLayerTest, BodyRules) {
  struct Case {
    std::vector<std::string> headers;
    std::string body;
    long status;
    std::string text_start;
  };
  // The text around the name takes 21 bytes, 9 before it and 12 after it, so the body is exactly
  // as long as the limit allows.
  const std::string big_name(server::kJsonBodyLimit - 21, 'n');
  const std::string at_limit = R"({"name":")" + big_name + R"(","count":1})";
  ASSERT_EQ(at_limit.size(), server::kJsonBodyLimit);
  // The status tells which step refused the body: 415 its type, 413 its size, 400 text that is not
  // JSON, 422 JSON that does not fit the record. The large count is one more than a signed 64-bit
  // integer holds. A repeated member is refused, but an unknown one such as "x" is ignored. Types
  // ending in "+json" are accepted in any letter case.
  const std::vector<Case> cases = {
      {{"Content-Type:"}, R"({"name":"a","count":1})", 415, "Expected request with"},
      {{"Content-Type: text/plain"}, R"({"name":"a","count":1})", 415, "Expected request with"},
      {{"Content-Type: application/jsonx"}, R"({"name":"a","count":1})", 415, "Expected"},
      {{}, R"({"name":"a",)", 400, "Failed to parse the request body as JSON"},
      {{}, "", 400, "Failed to parse the request body as JSON"},
      {{}, R"({"name":"a"})", 422, "Failed to deserialize the JSON body"},
      {{}, R"({"name":"a","count":1.5})", 422, "Failed to deserialize the JSON body"},
      {{}, R"({"name":"a","count":9223372036854775808})", 422, "Failed to deserialize"},
      {{}, R"({"name":"a","name":"b","count":1})", 422, "Failed to deserialize"},
      // A record's array form is not an object.
      {{}, R"(["a",1])", 422, "Failed to deserialize the JSON body"},
      {{}, R"("a")", 422, "Failed to deserialize the JSON body"},
      {{}, at_limit + " ", 413, "Failed to buffer the request body: length limit exceeded"},
      {{"Content-Type: application/json; charset=utf-8"},
       R"({"name":"a","count":2})",
       200,
       R"({"count":2,"name":"a"})"},
      {{"Content-Type: Application/Problem+JSON"},
       R"({"count":3,"name":"b","x":0})",
       200,
       R"({"count":3,"name":"b"})"},
      {{}, at_limit, 200, R"({"count":1,"name":"nnn)"},
  };
  for (const auto& c : cases) {
    auto reply = client.post_json("/echo", c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.body.substr(0, 60);
    EXPECT_TRUE(reply.body.starts_with(c.text_start)) << reply.body.substr(0, 200);
    // A refused body is answered in plain text, unlike guards and failing handlers, which answer
    // with a JSON code and error.
    if (c.status != 200) {
      EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    }
  }
  // A chunked body over the limit is cut off as it arrives.
  auto chunked = client.post_json("/echo", at_limit + " ", {"Transfer-Encoding: chunked"});
  // No length is announced here, so the limit has to be applied to the bytes counted while
  // reading.
  EXPECT_EQ(chunked.status, 413);
}

TEST_F(HttpLayerTest, BodyIsRefusedBeforeTheGuard) {
  // Not a centre and no token, yet the body rules answer first.
  EXPECT_EQ(client.post_json("/guarded-echo", "{}", {"Content-Type: text/plain"}).status, 415);
  EXPECT_EQ(client.post_json("/guarded-echo", "{").status, 400);
  // An empty object is valid JSON but lacks both members, so it gets further than the broken "{"
  // above it.
  EXPECT_EQ(client.post_json("/guarded-echo", "{}").status, 422);
  auto guarded = client.post_json("/guarded-echo", R"({"name":"a","count":1})");
  // With a proper body the guard has its turn, and as no setting makes this computer a centre it
  // answers 503.
  EXPECT_EQ(guarded.status, 503);
  EXPECT_EQ(guarded.body,
            R"({"code":"NOT_A_CENTRE","error":"This computer is not running a CBT centre."})");
  EXPECT_EQ(guarded.header("content-type"), "application/json");
}

TEST_F(HttpLayerTest, FailingHandlerAnswersItsOuterMessage) {
  auto reply = client.get("/fail");
  EXPECT_EQ(reply.status, 500);
  // "store is busy" is the inner cause and stays out of the reply; the client sees only the
  // context put around it.
  EXPECT_EQ(reply.body, R"({"code":"ERROR","error":"read the seats"})");
}

TEST_F(HttpLayerTest, CentreGuard) {
  const std::string refused =
      R"({"code":"NOT_A_CENTRE","error":"This computer is not running a CBT centre."})";
  struct Case {
    std::optional<std::string> mode;
    std::optional<std::string> setup;
    long status;
  };
  // Both settings must match exactly: the mode is "centre" in small letters and setupDone is "1".
  // One without the other is refused.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 503}, {"personal", "1", 503}, {"Centre", "1", 503},
      {"centre", std::nullopt, 503},     {"centre", "0", 503},   {"centre", "1", 200},
  };
  for (const auto& c : cases) {
    // Clears what the previous case stored, so an absent setting is really absent. The server
    // keeps running and reads the new values for the next request.
    exec("DELETE FROM Setting");
    if (c.mode) set("mode", *c.mode);
    if (c.setup) set("setupDone", *c.setup);
    auto reply = client.get("/centre");
    EXPECT_EQ(reply.status, c.status) << c.mode.value_or("-") << c.setup.value_or("-");
    if (c.status == 503) {
      EXPECT_EQ(reply.body, refused);
    }
  }
}

TEST_F(HttpLayerTest, BearerRuleAndLearnerGuard) {
  make_centre();
  add_seat("seat-1", 1, "ada", "Ada Obi");
  sign_in("tok-1", "seat-1");
  // This token belongs to a sign-in, but its seat does not exist, so it is answered like an
  // unknown token.
  sign_in("tok-gone", "seat-missing");
  const std::string again = R"({"code":"SIGNED_OUT","error":"Sign in again."})";
  const std::string ended =
      R"({"code":"SIGNED_OUT","error":"Your sign-in has ended. Sign in again."})";
  struct Case {
    std::vector<std::string> headers;
    std::string body;
  };
  // Without a readable bearer token the answer is "Sign in again."; a token that was read but
  // leads to no live sign-in gets the longer message. The scheme is matched with its case, so
  // "bearer" counts as no token.
  const std::vector<Case> cases = {
      {{}, again},
      {{"Authorization: bearer tok-1"}, again},
      // The header parser drops trailing spaces, so this reads as "Bearer " and spaces only.
      {{"Authorization: Bearer"}, ended},
      {{"Authorization: Basic tok-1"}, again},
      {{"Authorization: Bearer tok-\xc3\xa9"}, again},
      // An empty token, which no sign-in has.
      {{"Authorization: Bearer    "}, ended},
      {{"Authorization: Bearer \t x"}, ended},
      {{"Authorization: Bearer other"}, ended},
      {{bearer("tok-gone")}, ended},
  };
  for (const auto& c : cases) {
    auto reply = client.get("/learner", c.headers);
    EXPECT_EQ(reply.status, 401) << (c.headers.empty() ? "" : c.headers[0]);
    EXPECT_EQ(reply.body, c.body) << (c.headers.empty() ? "" : c.headers[0]);
  }

  // The clock moves on after the sign-in, so a last-seen time equal to clock.now() must come from
  // this request, in its reply and in the live table.
  clock.advance(std::chrono::seconds(90));
  // Spaces and tabs around the token are trimmed before it is looked up.
  auto ok = client.get("/learner", {"Authorization: Bearer \t tok-1 \t"});
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto body = nlohmann::json::parse(ok.body);
  EXPECT_EQ(body["seat"], "seat-1");
  EXPECT_EQ(body["username"], "ada");
  EXPECT_EQ(body["lastSeen"], util::offset_time(clock.now()));
  const auto live = state::all_sign_ins(app->live);
  for (const auto& [token, entry] : live) {
    if (token == "tok-1") {
      EXPECT_EQ(entry.last_seen, clock.now());
    }
  }

  // The bearer rule alone runs without the centre guard.
  set("mode", "personal");
  EXPECT_EQ(nlohmann::json::parse(client.send("POST", "/bearer", {bearer(" t1 ")}).body)["bearer"],
            "t1");
  // A missing token does not stop this route: the handler still runs and sees null.
  EXPECT_TRUE(nlohmann::json::parse(client.send("POST", "/bearer").body)["bearer"].is_null());
}

TEST_F(HttpLayerTest, ASignInEndsWhenItsSeatChangesOwner) {
  make_centre();
  add_seat("seat-1", 1, "ada", "Ada Obi");
  sign_in("tok-1", "seat-1");
  ASSERT_EQ(client.get("/learner", {bearer("tok-1")}).status, 200);
  add_seat("seat-1", 1, "bola", "Bola Ade");  // a check-in gives the seat to another learner
  // Token and seat id are the same as before, so the sign-in must be tied to the learner and not
  // just to the seat.
  auto old_owner = client.get("/learner", {bearer("tok-1")});
  EXPECT_EQ(old_owner.status, 401);
  EXPECT_EQ(old_owner.body,
            R"({"code":"SIGNED_OUT","error":"Your sign-in has ended. Sign in again."})");
}

TEST_F(HttpLayerTest, OwnSessionGuard) {
  make_centre();
  add_seat("seat-1", 1, "ada", "Ada Obi");
  add_seat("seat-2", 2, "bola", "Bola Ade");
  sign_in("tok-1", "seat-1");
  // Stores sessions that differ only in id, surface and seat. One without a seat belongs to no
  // learner.
  auto session = [&](const std::string& id, std::optional<std::string> seat) {
    repo::SessionRow row;
    row.id = id;
    row.surface = seat ? "learn" : "me";
    row.seat_id = std::move(seat);
    row.config_json = "{}";
    row.question_ids_json = "[]";
    row.answers_json = "{}";
    row.typed_json = "{}";
    row.started_at = "2027-01-15T08:00:00+00:00";
    row.duration_sec = 1800;
    row.status = "in_progress";
    run(repo::insert_session(app->db, std::move(row)));
  };
  session("mine", "seat-1");
  session("theirs", "seat-2");
  session("desk", std::nullopt);

  struct Case {
    std::string path;
    std::vector<std::string> headers;
    long status;
    std::string body;
  };
  const std::string not_yours = R"({"code":"NOT_YOURS","error":"That exam is not yours."})";
  // The order of the checks shows in the answers: without a token even a missing exam gives 401,
  // and 404 comes before the question of whose exam it is. An exam without a seat is refused like
  // another learner's.
  const std::vector<Case> cases = {
      {"/own/missing", {}, 401, R"({"code":"SIGNED_OUT","error":"Sign in again."})"},
      {"/own/missing", {bearer("tok-1")}, 404, R"({"code":"NOT_FOUND","error":"Exam not found."})"},
      {"/own/theirs", {bearer("tok-1")}, 403, not_yours},
      {"/own/desk", {bearer("tok-1")}, 403, not_yours},
  };
  for (const auto& c : cases) {
    auto reply = client.get(c.path, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.body, c.body) << c.path;
  }
  auto mine = client.get("/own/mine", {bearer("tok-1")});
  ASSERT_EQ(mine.status, 200);
  // This guard also sets the learner, so handlers behind it can use the seat.
  EXPECT_EQ(nlohmann::json::parse(mine.body)["seat"], "seat-1");
}

TEST_F(HttpLayerTest, StoreFailureInAGuardIsAnInternalError) {
  make_centre();
  add_seat("seat-1", 1, "ada", "Ada Obi");
  sign_in("tok-1", "seat-1");
  // Dropped only after the sign-in, so the guard's own look-up of the seat fails. That must not
  // appear as a 401, which would tell a learner to sign in again because of a store error.
  exec("DROP TABLE Seat");
  auto reply = client.get("/learner", {bearer("tok-1")});
  EXPECT_EQ(reply.status, 500);
  // Only the start is compared, since the rest is the store's own message.
  EXPECT_TRUE(reply.body.starts_with(R"({"code":"ERROR","error":")")) << reply.body;
}

TEST(BearerRule, Values) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> token;
  };
  // An empty token and no token are different results. The scheme must be followed by a blank or
  // by the end of the value, blanks inside the token are kept, and a byte such as 7F or one beyond
  // ASCII makes the whole value count as no token.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"Bearer abc", "abc"},
      // Trailing spaces are gone once parsed: "Bearer" is what "Bearer " and spaces becomes.
      {"Bearer  \tabc\t ", "abc"},
      {"Bearer ", ""},
      {"Bearer", ""},
      {"Beare", std::nullopt},
      {"bearer abc", std::nullopt},
      {"Bearerabc", std::nullopt},
      {"Bearer \x7f", std::nullopt},
      {"Bearer \xc3\xa9", std::nullopt},
      {"Bearer a b", "a b"},
  };
  for (const auto& c : cases) {
    http::fields fields;
    // Without a value the field is left out entirely, which is not the same as setting it empty.
    if (c.value) fields.set(http::field::authorization, *c.value);
    EXPECT_EQ(server::bearer_token(fields), c.token) << c.value.value_or("(none)");
  }
}

}  // namespace
}  // namespace zelto::testing

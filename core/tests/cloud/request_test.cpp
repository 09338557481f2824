/*
 * Runs graphql_request and probe over real loopback connections and checks what callers get back
 * and what goes out on the wire. A test scripts the server's raw answer, builds a client for its
 * URL, sends a request, and then compares the value or failure text, or reads seen() for the
 * request that arrived. Failures fall into separate families: no answer at all, an answer that
 * cannot be read, an answer of the wrong shape, and an error reported by the service.
 */
#include <gtest/gtest.h>

#include "cloud/cloud.h"
#include "cloud/scripted_http_server.h"
#include "cloud/records.h"
#include "util/async.h"
#include "util/error.h"

namespace zelto::cloud {
namespace {

using testing::ScriptedHttpServer;
using namespace std::chrono_literals;

// Both time-outs are five seconds, so a request that hangs fails the test in bounded time, while a
// local answer has ample room. Tests about time-outs build their own tuning.
CloudClient client_for(const ScriptedHttpServer& server, std::optional<std::string> token = std::nullopt) {
  return new_client(server.url(), std::move(token), ClientTuning{5s, 5s, {}});
}

// The text of whatever the request threw (CloudError's is its message).
std::string failure_text(const std::function<void()>& body) {
  // Only exceptions derived from std::exception become text. A request that succeeds gives "<no
  // failure>", which matches none of the expected messages.
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no failure>";
}

TEST(CloudRequest, AnswersBecomeValuesOrTheirFailureTexts) {
  struct Case {
    int status;
    std::string body;
    std::string expected;  // the value as JSON text, or the failure text
  };
  // The body decides, not the status: a 500 with data still yields the value. An object with a
  // single member is unwrapped, so {"x":{"k":2}} gives {"k":2}, while {"a":1,"b":2} stays whole.
  // An empty errors list is ignored, but a filled one beats any data and its first message is
  // used. A repeated data member in the envelope is refused, although inside data the last
  // duplicate wins.
  const Case cases[] = {
      {200, R"({"data":{"desktopPersonalStop":true}})", "true"},
      {500, R"({"data":{"desktopPersonalStop":true}})", "true"},
      {200, R"({"errors":[],"data":{"desktopPersonalStop":true}})", "true"},
      {200, R"({"data":{"a":1,"b":2}})", R"({"a":1,"b":2})"},
      {200, R"({"data":{"x":{"k":1,"k":2}},"extensions":{"cost":1}})", R"({"k":2})"},
      {200, R"({"data":null})", "Zelto sent no data (200 OK)"},
      {200, R"({})", "Zelto sent no data (200 OK)"},
      {503, R"({"data":null})", "Zelto sent no data (503 Service Unavailable)"},
      {200, R"({"errors":[{"message":"a"},{"message":"b"}],"data":{"x":1}})", "a"},
      {502, "<html><body>Bad gateway</body></html>", "Zelto answered badly (502 Bad Gateway): "},
      {200, R"({"errors":[{"extensions":{}}]})", "Zelto answered badly (200 OK): missing field `message`"},
      {200, R"({"data":{"x":1},"data":{"x":2}})", "Zelto answered badly (200 OK): duplicate field `data`"},
      {200, R"({"errors":{"message":"m"}})", "Zelto answered badly (200 OK): invalid type: map, expected a sequence"},
      {299, R"({"data":null})", "Zelto sent no data (299 <unknown status code>)"},
  };
  ScriptedHttpServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server.reply_json(c.status, c.body);
    const auto client = client_for(server);
    // The value is thrown as its JSON text so that success and failure leave by the same path, and
    // one string comparison covers both.
    const std::string got = failure_text([&] {
      throw std::runtime_error(json::dump(graphql_request<nlohmann::json>(client, "query { x }", {}, false)));
    });
    // An expected text ending in ": " is a prefix. What follows is the JSON parser's own wording,
    // which the test leaves open.
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(CloudRequest, ServiceErrorsBecomeCloudErrors) {
  struct Case {
    std::string body;
    std::string code;
    nlohmann::json extra;
  };
  // The code falls back to ERROR when extensions is absent, is not an object, or holds a code that
  // is not a string. The extra value still keeps whatever extensions held, so the number 7 and the
  // bare string "odd" both survive, and an absent one is null.
  const Case cases[] = {
      {R"({"errors":[{"message":"m","extensions":{"code":"UNAUTHENTICATED"}}]})", "UNAUTHENTICATED",
       {{"code", "UNAUTHENTICATED"}}},
      {R"({"errors":[{"message":"m","locations":[],"path":["x"]}]})", "ERROR", nullptr},
      {R"({"errors":[{"message":"m","extensions":{"code":7}}]})", "ERROR", {{"code", 7}}},
      {R"({"errors":[{"message":"m","extensions":"odd"}]})", "ERROR", "odd"},
  };
  ScriptedHttpServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server.reply_json(401, c.body);
    const auto client = client_for(server);
    try {
      // Wrapped the way callers add context: the service error must stay recognisable.
      with_context("check in", [&] { return graphql_request<bool>(client, "query { x }", {}, false); });
      FAIL() << "no failure";
    } catch (const Error& e) {
      // cause_as reaches the CloudError beneath the added context. The outer text gains the "check
      // in: " prefix, while the inner error keeps its plain message.
      const auto* cloud = e.cause_as<CloudError>();
      // Must stop here when the cause is absent, since the next lines dereference it.
      ASSERT_NE(cloud, nullptr);
      EXPECT_EQ(cloud->code(), c.code);
      EXPECT_EQ(cloud->message(), "m");
      EXPECT_STREQ(cloud->what(), "m");
      EXPECT_EQ(cloud->extra(), c.extra);
      EXPECT_STREQ(e.what(), "check in: m");
      EXPECT_NE(cloud->debug_string().find("CloudError"), std::string::npos);
    }
  }
}

TEST(CloudRequest, NullRootIsNothingOnlyWhereTheRecordIsOptional) {
  ScriptedHttpServer server;
  // The null sits under a root member, so data itself is present and this is not the "sent no
  // data" case. The requested type then decides: an optional becomes empty, and a bool or a plain
  // record fails.
  server.reply_json(200, R"({"data":{"desktopCentre":null}})");
  const auto client = client_for(server);
  EXPECT_EQ(graphql_request<std::optional<CentreDto>>(client, "query { x }", {}, false), std::nullopt);
  EXPECT_EQ(failure_text([&] { graphql_request<bool>(client, "query { x }", {}, false); }),
            "Zelto sent an unexpected answer: invalid type: null, expected a boolean");
  EXPECT_EQ(failure_text([&] { graphql_request<CentreDto>(client, "query { x }", {}, false); }),
            "Zelto sent an unexpected answer: invalid type: null, expected struct CentreDto");
}

TEST(CloudRequest, SendsTheEnvelopeAndBearerOnlyWhenHeld) {
  ScriptedHttpServer server;
  server.reply_json(200, R"({"data":{"x":true}})");
  // Listed as u then d, yet the body expected below has d first, because nlohmann::json writes
  // object keys in sorted order.
  const nlohmann::json variables = {{"u", "ada"}, {"d", "m1"}};
  EXPECT_TRUE(graphql_request<bool>(client_for(server, "t0k"), "query($u: String!) { x }", variables, false));
  EXPECT_TRUE(graphql_request<bool>(client_for(server), "query { x }", nlohmann::json::object(), false));
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"query":"query($u: String!) { x }","variables":{"d":"m1","u":"ada"}})");
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer t0k");
  // Empty variables are still sent, as {}.
  EXPECT_EQ(seen[1].body, R"({"query":"query { x }","variables":{}})");
  EXPECT_EQ(seen[1].headers.count("authorization"), 0u);
}

TEST(CloudRequest, NoAnswerReadsCouldntReach) {
  ScriptedHttpServer stalled;
  // An empty reply with a stall accepts the connection and reads the request, but never sends a
  // byte.
  stalled.reply("", true);
  // Only the long client has the short time-out, so the long flag must pick it.
  const auto slow_long = new_client(stalled.url(), std::nullopt, ClientTuning{60s, 300ms, {}});
  EXPECT_EQ(failure_text([&] { graphql_request<bool>(slow_long, "query { x }", {}, true); }),
            "Couldn't reach Zelto: it took too long");

  // Nothing listens on this port, so the connection is refused at once instead of running into the
  // time-out.
  const auto closed = new_client("http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/graphql",
                                 std::nullopt, ClientTuning{5s, 5s, {}});
  EXPECT_EQ(failure_text([&] { graphql_request<bool>(closed, "query { x }", {}, false); }),
            "Couldn't reach Zelto: no internet connection");

  // A bad URL does not fail when the client is built. It surfaces on the first request, worded
  // like other unreachable cases.
  const auto garbled = new_client("not a url", std::nullopt);
  EXPECT_TRUE(failure_text([&] { graphql_request<bool>(garbled, "query { x }", {}, false); })
                  .starts_with("Couldn't reach Zelto: "));
}

TEST(CloudRequest, TokenThatCannotBeAHeaderSendsNothing) {
  ScriptedHttpServer server;
  // The carriage return and line feed would end the header and start another one. The request is
  // refused before it is sent, which the empty seen() list confirms.
  EXPECT_EQ(failure_text([&] { graphql_request<bool>(client_for(server, "t\r\nx-admin: 1"), "query { x }", {}, false); }),
            "Couldn't reach Zelto: the sign-in token holds characters that cannot be sent in a header");
  EXPECT_TRUE(server.seen().empty());
}

TEST(CloudRequest, RedirectIsAnsweredAsItIs) {
  ScriptedHttpServer target;
  target.reply_json(200, R"({"data":{"x":true}})");
  ScriptedHttpServer server;
  // Extra headers must bring their own line ending. The redirect is not followed: its empty body
  // is read as the answer and fails as JSON, and the target server sees no request.
  server.reply(ScriptedHttpServer::response(302, "", "text/html", "location: " + target.url() + "\r\n"));
  EXPECT_TRUE(failure_text([&] { graphql_request<bool>(client_for(server), "query { x }", {}, false); })
                  .starts_with("Zelto answered badly (302 Found): "));
  EXPECT_TRUE(target.seen().empty());
}

TEST(CloudRequest, BodyCutShortByTheTimeOutReadsAnsweredBadly) {
  ScriptedHttpServer server;
  // Promises 50 bytes, sends 8 and then goes silent. The status line has already arrived when the
  // 300 ms run out, so the failure reads as a bad answer and not as an unreachable service.
  server.reply("HTTP/1.1 200 OK\r\ncontent-length: 50\r\n\r\n{\"data\":", true);
  const auto client = new_client(server.url(), std::nullopt, ClientTuning{300ms, 300ms, {}});
  EXPECT_TRUE(failure_text([&] { graphql_request<bool>(client, "query { x }", {}, false); })
                  .starts_with("Zelto answered badly (200 OK): "));
}

TEST(CloudRequest, RunsOnTheBlockingPoolFromATask) {
  ScriptedHttpServer server;
  server.reply_json(200, R"({"data":{"x":true}})");
  util::Runtime runtime(1, 1);
  const auto client = client_for(server, "tok");
  auto send = [&] { return graphql_request<bool>(client, "query { x }", {}, false); };
  // The coroutine uses the lambda's captured references, which live in the lambda object and not
  // in the coroutine frame. Both lambdas and the client therefore have to outlive the task, and
  // run_sync waits for its result before they go out of scope.
  auto task = [&]() -> boost::asio::awaitable<bool> { co_return co_await util::blocking(runtime.blocking(), send); };
  EXPECT_TRUE(runtime.run_sync(task()));
}

TEST(CloudProbe, AnyAnswerCountsAsOnline) {
  ScriptedHttpServer server;
  // Neither the 500 nor the body that is not JSON matters to the probe; any HTTP answer proves the
  // service can be reached.
  server.reply_json(500, "oops");
  EXPECT_TRUE(probe(server.url()));
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].method, "GET");
  EXPECT_EQ(server.seen()[0].headers.count("authorization"), 0u);
  ScriptedHttpServer silent;
  silent.reply("", true);
  // An accepted connection is not enough: without an answer inside the time limit the probe
  // reports offline.
  EXPECT_FALSE(probe(silent.url(), 300ms));
  EXPECT_FALSE(probe("http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/graphql", 300ms));
  EXPECT_FALSE(probe("not a url", 300ms));
}

}  // namespace
}  // namespace zelto::cloud

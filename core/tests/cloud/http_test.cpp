/*
 * Checks the HTTP client beneath the cloud operations against a local scripted server: what it
 * sends, what it returns and how it sorts failures. An answer with a status is returned even when
 * it is a redirect, an error or a body cut short. A failure before any status arrives is thrown as
 * a TransportError, whose kind decides the wording shown to the user.
 */
#include "cloud/http.h"

#include <gtest/gtest.h>

#include "cloud/scripted_http_server.h"

namespace zelto::cloud {
namespace {

using testing::ScriptedHttpServer;
using namespace std::chrono_literals;

TEST(CloudHttp, StatusTextUsesStandardPhrases) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(502), "502 Bad Gateway");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(CloudHttp, PostsJsonWithBearerAndNothingFollowsRedirects) {
  ScriptedHttpServer server;
  server.reply(ScriptedHttpServer::response(302, "<html>moved</html>", "text/html",
                                            "location: " + server.url("/elsewhere") + "\r\n"));
  HttpClient http({5s, {}});
  const auto answer = http.post_json(server.url(), R"({"a":1})", std::string("tok"));
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(answer.body, "<html>moved</html>");
  EXPECT_FALSE(answer.body_error);
  const auto seen = server.seen();
  // Following the location header would have made a second request, so a count of one proves that
  // the 302 itself was returned.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/graphql");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].headers.count("expect"), 0u);
}

TEST(CloudHttp, BodyCutShortKeepsTheStatus) {
  ScriptedHttpServer server;
  // The header promises 100 bytes but only 7 arrive, so the client waits until its 300 ms run out.
  // The status was already known by then, so the failure goes into body_error instead of being
  // thrown.
  server.reply("HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n{\"data\"", true);
  HttpClient http({300ms, {}});
  const auto answer = http.post_json(server.url(), "{}", std::nullopt);
  EXPECT_EQ(answer.status, 200);
  ASSERT_TRUE(answer.body_error);
  EXPECT_EQ(answer.body_error->kind(), TransportError::Kind::TimedOut);
}

TEST(CloudHttp, FailuresBeforeAnAnswerAreClassified) {
  ScriptedHttpServer stalled;
  stalled.reply("", true);
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/";
  ScriptedHttpServer plain;  // TLS against a plain-HTTP answer fails while setting up the channel
  plain.greet(ScriptedHttpServer::response(400, "plain"));
  const std::string tls = "https://127.0.0.1:" + std::to_string(plain.port()) + "/";
  struct Case {
    std::string url;
    TransportError::Kind kind;
    std::string reason;
  };
  const Case cases[] = {
      {stalled.url(), TransportError::Kind::TimedOut, "it took too long"},
      {closed, TransportError::Kind::Connect, "no internet connection"},
      {tls, TransportError::Kind::Connect, "no internet connection"},
      {"ftp://127.0.0.1/", TransportError::Kind::Other, ""},
  };
  HttpClient http({300ms, {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      http.post_json(c.url, "{}", std::nullopt);
      // FAIL returns from the whole test, so the cases after a missing failure do not run.
      FAIL() << "no failure";
    } catch (const TransportError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      // An empty reason in a case means that no fixed wording applies and the exception's own text
      // is expected.
      const std::string reason = c.reason.empty() ? std::string(e.what()) : c.reason;
      EXPECT_EQ(describe_network_error(e), reason);
    }
  }
}

TEST(CloudHttp, TokenWithControlCharactersSendsNothing) {
  ScriptedHttpServer server;
  HttpClient http({5s, {}});
  // The explicit length keeps the NUL inside the last token; without it the string would end at
  // "a" and be an acceptable token. A line break inside a token would otherwise begin a header
  // line of its own.
  const std::string tokens[] = {"a\r\nx-evil: 1", "a\nb", "a\tb", std::string("a\0b", 3)};
  for (const auto& token : tokens) {
    EXPECT_THROW(http.post_json(server.url(), "{}", token), TransportError);
  }
  EXPECT_TRUE(server.seen().empty());
}

TEST(CloudHttp, GetStatusSendsNoHeaderOfItsOwn) {
  ScriptedHttpServer server;
  server.reply_json(404, "not here");
  HttpClient http({5s, {}});
  // A 404 is a result here, not an exception.
  EXPECT_EQ(http.get_status(server.url()), 404);
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].headers.count("authorization"), 0u);
  EXPECT_EQ(seen[0].headers.count("content-type"), 0u);
}

}  // namespace
}  // namespace zelto::cloud

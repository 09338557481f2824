// Serving the embedded learner web app (over a table of the test's own), and the server task's
// start-up failure.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/ip/address_v4.hpp>

#include "server/assets.h"
#include "server/content_type.h"
#include "server/mod.h"
#include "server/server_fixture.h"
#include "util/log.h"

namespace zelto::testing {
namespace {

using assets::LearnerAsset;
namespace http = boost::beast::http;

// Paths carry no leading slash, unlike the request targets, and stand in ascending byte order, the
// same order EmbeddedTableIsSortedAndFound demands of the real table; a new entry has to go in its
// sorted place.
constexpr LearnerAsset kFiles[] = {
    {"app/learner-AB12.js", "console.log(1)"},
    {"exams/waec.webp", "RIFFwebp"},
    {"learner.html", "<html>entry</html>"},
    {"zelto-mark.png", "PNG"},
};

struct Served {
  long status;
  std::string type;
  std::optional<std::string> cache;
  std::string body;
};

// Flattens a reply into plain values that can be compared. The body must be the `string_view`
// alternative; `std::get` throws for any other, which fails the test.
Served serve(std::span<const LearnerAsset> files, std::string_view target) {
  auto reply = assets::serve_asset_from(files, target);
  Served out{static_cast<long>(reply.status), std::string(reply.headers[http::field::content_type]),
             std::nullopt, std::string(std::get<std::string_view>(reply.body))};
  // An absent header stays `nullopt`, so the tests can tell it from one sent with an empty value.
  if (reply.headers.count(http::field::cache_control))
    out.cache = std::string(reply.headers[http::field::cache_control]);
  return out;
}

TEST(WebApp, ServesFilesEntryPageAndBuiltInPage) {
  const std::string html = "text/html; charset=utf-8";
  const std::string immutable = "public, max-age=31536000, immutable";
  struct Case {
    const char* target;
    std::string type;
    std::string cache;
    std::string body;
  };
  // Leading slashes and the query do not count in the lookup, but case does, and `%2E` is not
  // decoded, so those two targets get the entry page. The backslash spelling finds the file yet
  // loses the immutable caching. An unknown path, even under `/api/`, answers 200 with
  // `learner.html` and a charset, while asking for that file by name gives the bare type.
  const Case cases[] = {
      {"/", html, "no-cache", "<html>entry</html>"},
      {"/learner.html", "text/html", "no-cache", "<html>entry</html>"},
      {"/app/learner-AB12.js", "text/javascript", immutable, "console.log(1)"},
      {"//app/learner-AB12.js?v=1", "text/javascript", immutable, "console.log(1)"},
      {"/app\\learner-AB12.js", "text/javascript", "no-cache", "console.log(1)"},
      {"/App/learner-AB12.js", html, "no-cache", "<html>entry</html>"},
      {"/app/learner-AB12%2Ejs", html, "no-cache", "<html>entry</html>"},
      {"/exams/waec.webp", "image/webp", "no-cache", "RIFFwebp"},
      {"/results/42", html, "no-cache", "<html>entry</html>"},
      {"/api/nothing", html, "no-cache", "<html>entry</html>"},
  };
  for (const auto& c : cases) {
    const auto got = serve(kFiles, c.target);
    EXPECT_EQ(got.status, 200) << c.target;
    EXPECT_EQ(got.type, c.type) << c.target;
    EXPECT_EQ(got.cache, c.cache) << c.target;
    EXPECT_EQ(got.body, c.body) << c.target;
  }
  // An empty table has no `learner.html` to fall back on, so the built-in page answers, without a
  // Cache-Control header.
  const auto built_in = serve({}, "/anything");
  EXPECT_EQ(built_in.type, html);
  EXPECT_EQ(built_in.cache, std::nullopt);
  EXPECT_NE(built_in.body.find("Zelto centre"), std::string::npos);
  EXPECT_NE(built_in.body.find("The centre computer is running, but the student app was not "
                               "built into it."),
            std::string::npos);
}

TEST(WebApp, EmbeddedTableIsSortedAndFound) {
  const auto files = assets::table();
  // Strictly less also rules out a path listed twice; an empty table passes.
  for (std::size_t i = 1; i < files.size(); ++i) EXPECT_LT(files[i - 1].path, files[i].path);
  // Addresses are compared, so the lookup must return the table's own element and not an equal
  // copy.
  for (const auto& file : files) EXPECT_EQ(assets::find_asset(file.path), &file);
  EXPECT_EQ(assets::find_asset("no/such/file"), nullptr);
}

// The type hangs on what follows the last dot of the last segment, whatever its case. `dir.v/file`
// has its dot in the folder name and `trailing.` has nothing after it, so both get the
// octet-stream default.
TEST(ContentTypes, ByExtensionOfTheLastSegment) {
  const std::pair<const char*, const char*> cases[] = {
      {"app/learner.JS", "text/javascript"},
      {"a/b.woff2", "font/woff2"},
      {"f.woff", "application/font-woff"},
      {"x.ttf", "font/ttf"},
      {"pic.Svg", "image/svg+xml"},
      {"noext", "application/octet-stream"},
      {"dir.v/file", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"a.unknownext", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(server::content_type_for(path), type) << path;
}

TEST(ServeTask, LogsWhenItCannotBind) {
  util::Runtime runtime(1, 1);
  // Something else holds the port (on the loopback address only).
  auto holder = server::listen(runtime.executor(), boost::asio::ip::address_v4::loopback(), 0);
  // The port stays taken only while `holder` lives, so it must outlast the serve call below.
  const auto taken = holder.local_endpoint().port();
  log::CaptureSink sink;
  // The call returns normally: a failed bind ends the task with one log record instead of an
  // exception. No request is ever served, so a null core will do.
  runtime.run_sync(server::serve(nullptr, taken));
  const auto records = sink.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Error);
  EXPECT_EQ(records[0].target, "zelto_core");
  EXPECT_EQ(records[0].message, "local server stopped: Address already in use");
}

}  // namespace
}  // namespace zelto::testing

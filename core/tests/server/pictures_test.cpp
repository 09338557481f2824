// The picture folder service on a real server: content types, dates, conditional and range
// requests, large files in chunks, and every way of escaping the folder refused.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "server/server_fixture.h"
#include "server/static_files.h"
#include "util/time.h"

namespace zelto::testing {
namespace {

// Writes files into the picture folder of a running server and fetches them under /assets,
// checking status, headers and body for plain, conditional, range and folder requests. Files are
// created after the server has started, so each request must find what is on disk at that moment.
// Every file gets a set modification time, which lets the date headers be compared exactly. The
// last test calls the range parser directly, for forms that are easier to check without a server.
class PicturesTest : public ServerTest {
 protected:
  std::uint16_t port = start();
  HttpClient client{port};

  // Writes a picture with a fixed modification time.
  void put(const std::string& name, const std::string& bytes,
           util::WallTime modified = util::WallTime(std::chrono::seconds(1'700'000'000))) {
    const auto path = app->pictures_dir / name;
    // The unnamed stream closes at the end of this statement, so the bytes are on file before the
    // time is set below. A later write would move the modification time again.
    std::ofstream(path, std::ios::binary) << bytes;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count();
    // Access and modification time, with no nanoseconds, because HTTP dates carry whole seconds.
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // A failure here leaves put() but not the test that called it.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
};

// The same moment as the default in put(); the two must change together or the date checks fail.
const util::WallTime kModified{std::chrono::seconds(1'700'000'000)};

TEST_F(PicturesTest, ServesFilesWithTypeLengthAndDate) {
  // The upper-case ending must still be recognised as a PNG, while the name without an ending
  // below falls back to the general binary type.
  put("abc.PNG", "0123456789");
  put("plain", "x");
  auto reply = client.get("/assets/abc.PNG");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "0123456789");
  EXPECT_EQ(reply.header("content-type"), "image/png");
  EXPECT_EQ(reply.header("content-length"), "10");
  EXPECT_EQ(reply.header("last-modified"), util::http_date(kModified));
  EXPECT_EQ(reply.header("accept-ranges"), "bytes");
  EXPECT_EQ(client.get("/assets/plain").header("content-type"), "application/octet-stream");
  // The path is percent-decoded before the file is looked up: %2E is a dot.
  EXPECT_EQ(client.get("/assets/abc%2EPNG").body, "0123456789");

  auto head = client.send("HEAD", "/assets/abc.PNG");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // HEAD announces the length that GET would send, though no body follows.
  EXPECT_EQ(head.header("content-length"), "10");

  auto post = client.send("POST", "/assets/abc.PNG", {"Content-Type:"}, std::string("x"));
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("allow"), "GET,HEAD");
  EXPECT_EQ(client.get("/assets/missing.png").status, 404);
  EXPECT_EQ(client.get("/assets/missing.png").body, "");
}

TEST_F(PicturesTest, LargeFileArrivesWhole) {
  std::string bytes(200'000, '\0');
  // The pattern repeats every 251 bytes, a prime, so it does not line up with chunks whose size is
  // a power of two. A chunk lost, repeated or out of order changes the body.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
  put("big.webp", bytes);
  auto reply = client.get("/assets/big.webp");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, bytes);
  // The connection stays usable after a file body.
  EXPECT_EQ(client.get("/assets/big.webp").new_connections, 0);
}

TEST_F(PicturesTest, ConditionalRequests) {
  put("a.svg", "<svg/>");
  const auto same = util::http_date(kModified);
  const auto before = util::http_date(kModified - std::chrono::seconds(1));
  const auto after = util::http_date(kModified + std::chrono::seconds(1));
  struct Case {
    std::string header;
    long status;
  };
  // A file dated exactly at the given time counts as unmodified, hence 304 for the same second and
  // 200 for one second earlier. A date that cannot be read is ignored. If-Unmodified-Since fails
  // with 412 when the file is newer than the date.
  const std::vector<Case> cases = {
      {"If-Modified-Since: " + same, 304},     {"If-Modified-Since: " + after, 304},
      {"If-Modified-Since: " + before, 200},   {"If-Modified-Since: not a date", 200},
      {"If-Unmodified-Since: " + before, 412}, {"If-Unmodified-Since: " + same, 200},
  };
  for (const auto& c : cases) {
    auto reply = client.get("/assets/a.svg", {c.header});
    EXPECT_EQ(reply.status, c.status) << c.header;
    if (c.status == 304) {
      EXPECT_EQ(reply.body, "");
      EXPECT_EQ(reply.header("last-modified"), same);
    }
  }
}

TEST_F(PicturesTest, SingleByteRanges) {
  put("r.jpg", "0123456789");
  struct Case {
    std::vector<std::string> headers;
    long status;
    std::string body;
    std::string content_range;
  };
  // Both ends of a range are included, so 2-5 is four bytes. An end past the file is cut back
  // (8-100 becomes 8-9), but a start at the size, 10, gives 416. Several ranges or another unit
  // are ignored and the whole file is sent with 200. If-Range with an older date does the same,
  // since the client's part belongs to different content.
  const std::vector<Case> cases = {
      {{"Range: bytes=2-5"}, 206, "2345", "bytes 2-5/10"},
      {{"Range: bytes=7-"}, 206, "789", "bytes 7-9/10"},
      {{"Range: bytes=-3"}, 206, "789", "bytes 7-9/10"},
      {{"Range: bytes=8-100"}, 206, "89", "bytes 8-9/10"},
      {{"Range: bytes=10-"}, 416, "", "bytes */10"},
      {{"Range: bytes=0-1,4-5"}, 200, "0123456789", ""},
      {{"Range: items=0-1"}, 200, "0123456789", ""},
      {{"Range: bytes=0-1", "If-Range: " + util::http_date(kModified)}, 206, "01", "bytes 0-1/10"},
      {{"Range: bytes=0-1", "If-Range: " + util::http_date(kModified - std::chrono::hours(1))},
       200,
       "0123456789",
       ""},
  };
  for (const auto& c : cases) {
    auto reply = client.get("/assets/r.jpg", c.headers);
    EXPECT_EQ(reply.status, c.status) << c.headers[0];
    EXPECT_EQ(reply.body, c.body) << c.headers[0];
    EXPECT_EQ(reply.header("content-range"), c.content_range) << c.headers[0];
  }
}

TEST_F(PicturesTest, NothingOutsideTheFolderIsServed) {
  put("ok.png", "fine");
  // The folder must exist first: put() opens files but does not create folders.
  ASSERT_EQ(::mkdir((app->pictures_dir / "sub").c_str(), 0700), 0);
  put("sub/inner.png", "inner");
  ASSERT_EQ(::symlink((data / "zelto.db").c_str(), (app->pictures_dir / "link.png").c_str()), 0);
  // A link to a folder outside, and a link inside a real folder.
  ASSERT_EQ(::symlink(data.c_str(), (app->pictures_dir / "out").c_str()), 0);
  // This link and again.png below lead to a file inside the picture folder that could be fetched
  // by its real path. They are refused all the same, because links are not followed in the middle
  // of a path or at its end.
  ASSERT_EQ(::symlink((app->pictures_dir / "sub").c_str(), (app->pictures_dir / "sublink").c_str()),
            0);
  ASSERT_EQ(::symlink("inner.png", (app->pictures_dir / "sub" / "again.png").c_str()), 0);
  // A FIFO or device would block the reader: only regular files are opened for reading.
  ASSERT_EQ(::mkfifo((app->pictures_dir / "f.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((app->pictures_dir / "sub" / "g.png").c_str(), 0600), 0);
  // Reading this device never reaches an end, so the link must be refused before any reading
  // starts.
  ASSERT_EQ(::symlink("/dev/zero", (app->pictures_dir / "zero.png").c_str()), 0);
  // The paths try dot segments, plain and escaped, backslashes, empty segments, a NUL, a cut-off
  // escape, absolute paths, links and FIFOs. One of them, sub/..%2fok.png, would land on a file
  // that is served, so the segment itself is refused, not just the place it leads to. Each answer
  // looks like that for a missing file.
  for (const char* path : {"/assets/../zelto.db",
                           "/assets/%2e%2e/zelto.db",
                           "/assets/%2E%2E%2Fzelto.db",
                           "/assets/..%2fzelto.db",
                           "/assets/..%5czelto.db",
                           "/assets/sub/..%2fok.png",
                           "/assets/sub/./inner.png",
                           "/assets/sub//inner.png",
                           "/assets/sub%5cinner.png",
                           "/assets/ok.png%00.txt",
                           "/assets/ok.png%0",
                           "/assets/..",
                           "/assets/.",
                           "/assets/link.png",
                           "/assets/out/zelto.db",
                           "/assets/out/",
                           "/assets/sublink/inner.png",
                           "/assets/sub/again.png",
                           "/assets/f.png",
                           "/assets/sub/g.png",
                           "/assets/zero.png",
                           "/assets//etc/passwd",
                           "/assets/%2Fetc%2Fpasswd"}) {
    auto reply = client.get(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, "") << path;
  }
  // Shows that the folder is still being served, so the 404s above come from the paths.
  EXPECT_EQ(client.get("/assets/ok.png").status, 200);
}

TEST_F(PicturesTest, RelativePathsAndFolders) {
  ASSERT_EQ(::mkdir((app->pictures_dir / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((app->pictures_dir / "sub" / "deep").c_str(), 0700), 0);
  put("sub/inner.png", "inner");
  put("sub/deep/index.html", "<p>deep</p>");
  put("index.html", "<p>top</p>");
  struct Case {
    const char* path;
    long status;
    const char* body;
    const char* location;
  };
  // An escaped slash separates folders like a plain one. A folder asked for with its slash gives
  // its index.html; without it, a 307 adds the slash, ahead of any query, so that relative links
  // in the page resolve inside the folder. A slash after a file's name is a 404.
  const Case cases[] = {
      {"/assets/sub/inner.png", 200, "inner", ""},
      {"/assets/sub%2Finner.png", 200, "inner", ""},
      {"/assets/sub/deep/", 200, "<p>deep</p>", ""},
      {"/assets/", 200, "<p>top</p>", ""},
      {"/assets/sub/deep", 307, "", "/assets/sub/deep/"},
      {"/assets/sub/deep?v=2", 307, "", "/assets/sub/deep/?v=2"},
      {"/assets", 307, "", "/assets/"},
      {"/assets/sub/", 404, "", ""},  // a folder without its page
      {"/assets/sub/inner.png/", 404, "", ""},
  };
  for (const auto& c : cases) {
    auto reply = client.get(c.path);
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.body, c.body) << c.path;
    EXPECT_EQ(reply.header("location"), c.location) << c.path;
  }
}

// A pack's file named as a page or an SVG is stored content on the learners' origin.
TEST_F(PicturesTest, RepliesAreSandboxed) {
  put("x.svg", "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>");
  put("x.html", "<script>alert(1)</script>");
  // The headers must be on error and redirect replies too, so a missing file and the bare folder
  // are in the list. The sandbox keeps scripts in an opened page or SVG from running, and nosniff
  // holds the browser to the declared type.
  for (const char* path : {"/assets/x.svg", "/assets/x.html", "/assets/missing.png", "/assets"}) {
    auto reply = client.get(path);
    EXPECT_EQ(reply.header("content-security-policy"), "sandbox") << path;
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff") << path;
  }
}

TEST(ParseRange, Forms) {
  using server::parse_range;
  using server::RangeKind;
  struct Case {
    const char* value;
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t first;
    std::uint64_t length;
  };
  // A suffix longer than the file is cut to its full length but stays a Part. A suffix of zero
  // bytes, or a range of an empty file, is Unsatisfiable. Malformed values mean Whole, including
  // an end before the start and a number beyond 64 bits, which must not wrap into a small offset.
  const Case cases[] = {
      {"bytes=0-0", 5, RangeKind::Part, 0, 1},
      {"bytes=4-", 5, RangeKind::Part, 4, 1},
      {"bytes=-10", 5, RangeKind::Part, 0, 5},
      {"bytes=-0", 5, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=3-2", 5, RangeKind::Whole, 0, 0},
      {"bytes=a-b", 5, RangeKind::Whole, 0, 0},
      {"bytes=-", 5, RangeKind::Whole, 0, 0},
      {"bytes 0-1", 5, RangeKind::Whole, 0, 0},
      {"bytes=99999999999999999999-", 5, RangeKind::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    const auto answer = parse_range(c.value, c.size);
    EXPECT_EQ(answer.kind, c.kind) << c.value;
    // The zeros in the other rows are fillers: first and length are compared for a Part alone.
    if (c.kind == RangeKind::Part) {
      EXPECT_EQ(answer.range.first, c.first) << c.value;
      EXPECT_EQ(answer.range.length, c.length) << c.value;
    }
  }
}

}  // namespace
}  // namespace zelto::testing

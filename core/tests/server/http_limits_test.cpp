// What one client may hold of the server: a request's time to arrive, a reply's time to be taken,
// an idle connection's time, connections per address and the bytes of bodies being read. Limits are
// made small so each case ends in well under a second; every wait is bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "server/dispatch.h"
#include "server/server_fixture.h"

namespace zelto::testing {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;
using server::Reply;
using server::Request;
using server::Route;

struct Note {
  std::string text;
};
ZELTO_JSON_RECORD(Note, text)

boost::asio::awaitable<Reply> ok(App&, Request&) { co_return server::json_reply({{"ok", true}}); }

// Larger than what the kernel buffers on both sides of a connection.
constexpr std::size_t kLargeReply = 16u << 20;

boost::asio::awaitable<Reply> large(App&, Request&) {
  co_return server::json_text_reply(std::string(kLargeReply, ' '));
}

// Bytes that show where a copy went wrong: larger than the kernel buffers at both ends.
const std::string& steady_bytes() {
  static const std::string bytes = [] {
    std::string made(8u << 20, '\0');
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = static_cast<char>(i * 7919 % 251);
    return made;
  }();
  return bytes;
}

boost::asio::awaitable<Reply> steady(App&, Request&) {
  co_return server::json_text_reply(steady_bytes());
}

const Route kRoutes[] = {
    {http::verb::get, "/ok", ok, server::Guard::None},
    {http::verb::get, "/large", large, server::Guard::None},
    {http::verb::post, "/note", ok, server::Guard::None, server::json_body<Note>},
    {http::verb::post, "/steady", steady, server::Guard::None, server::json_body<Note>},
};

server::Limits small_limits() {
  server::Limits limits;
  limits.request_time = 300ms;
  limits.idle_time = 300ms;
  limits.per_address = 3;
  limits.body_bytes = 10'000;
  return limits;
}

class HttpLimitsTest : public ServerTest {
 protected:
  std::uint16_t port = start(kRoutes, small_limits());
};

// Held connections and slow bodies stay while the case runs, however loaded the machine.
server::Limits long_times() {
  auto limits = small_limits();
  limits.idle_time = 30s;
  limits.request_time = 30s;
  return limits;
}

TEST_F(HttpLimitsTest, ARequestMustArriveInTime) {
  const std::vector<std::string> partial = {
      "GET /ok HTTP/1.1\r\nHost: x\r\n",
      "POST /note HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 100\r\n\r\n{\"text\":",
      "POST /note HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"tex",
  };
  for (const auto& bytes : partial) {
    RawConnection slow(port);
    slow.send(bytes);
    const auto received = slow.receive_until_closed();
    ASSERT_TRUE(received) << "still open: " << bytes;
    EXPECT_TRUE(received->starts_with("HTTP/1.1 408")) << *received;
  }
}

TEST_F(HttpLimitsTest, AnIdleConnectionIsClosed) {
  RawConnection idle(port);
  const auto nothing = idle.receive_until_closed();
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, "");

  // So is one that went quiet after a reply.
  RawConnection kept(port);
  kept.send("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto after = kept.receive_until_closed();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->starts_with("HTTP/1.1 200")) << *after;
}

// Each request moves the deadline on: a connection in steady use outlives its idle time many
// times over, and still closes once it goes quiet.
TEST_F(HttpLimitsTest, AConnectionInUseOutlivesItsIdleTime) {
  auto limits = small_limits();
  limits.idle_time = 600ms;
  const auto steady = start(kRoutes, limits);
  RawConnection busy(steady);
  const auto until = std::chrono::steady_clock::now() + 4 * limits.idle_time;
  int replies = 0;
  while (std::chrono::steady_clock::now() < until) {
    busy.send("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto reply = busy.receive_some();
    ASSERT_TRUE(reply && reply->starts_with("HTTP/1.1 200")) << "reply " << replies;
    ++replies;
    std::this_thread::sleep_for(50ms);
  }
  const auto quiet = busy.receive_until_closed();
  ASSERT_TRUE(quiet);
  EXPECT_EQ(*quiet, "");
}

TEST_F(HttpLimitsTest, ConnectionsPerAddressAreCapped) {
  const auto patient = start(kRoutes, long_times());
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawConnection>(patient));
  RawConnection over(patient);
  over.send("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto refused = over.receive_until_closed();
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "");

  // A held connection is still served, and a place freed is given again.
  held.front()->send("GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const auto served = held.front()->receive_until_closed();
  ASSERT_TRUE(served);
  EXPECT_TRUE(served->starts_with("HTTP/1.1 200")) << *served;
  held.erase(held.begin());
  // The freed place returns once the server has ended that connection; until then a new one
  // is closed as soon as it is accepted.
  const auto served_now = [&] {
    try {
      return HttpClient(patient).get("/ok").status == 200;
    } catch (const std::exception&) {
      return false;
    }
  };
  EXPECT_TRUE(wait_for(served_now));
}

// A class behind one router in NAT mode: 70 phones with two or three connections each, all open
// at once from one address, every one served twice over its kept-alive connection.
TEST_F(HttpLimitsTest, AClassBehindOneRouterIsServed) {
  server::Limits limits;  // the shares as served
  limits.request_time = 30s;
  limits.idle_time = 30s;
  const auto served = start(kRoutes, limits);
  constexpr int kPhones = 70;
  constexpr int kConnections = 200;
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int phone = 0; phone < kPhones; ++phone) {
    const int own = phone < kConnections - 2 * kPhones ? 3 : 2;
    for (int i = 0; i < own; ++i) open.push_back(std::make_unique<RawConnection>(served));
  }
  ASSERT_EQ(open.size(), static_cast<std::size_t>(kConnections));
  const std::string reply_body = "{\"ok\":true}";
  for (int round = 0; round < 2; ++round) {
    for (auto& connection : open) connection->send("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n");
    for (std::size_t i = 0; i < open.size(); ++i) {
      std::string received;
      while (!received.ends_with(reply_body)) {
        const auto some = open[i]->receive_some();
        ASSERT_TRUE(some && !some->empty()) << "connection " << i << " round " << round;
        received += *some;
      }
      EXPECT_TRUE(received.starts_with("HTTP/1.1 200")) << received;
    }
  }
}

// However few connections the open-file limit allows, one address holds at most half of them.
TEST(AddressShare, IsAClassAndNeverMoreThanHalfOfAll) {
  EXPECT_EQ(server::Limits::address_share(65'280), 1'024u);
  EXPECT_EQ(server::Limits::address_share(768), 384u);
  EXPECT_EQ(server::Limits::address_share(64), 32u);
}

TEST_F(HttpLimitsTest, BodiesBeingReadShareOneBudget) {
  const auto patient = start(kRoutes, long_times());
  const std::string header =
      "POST /note HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ";
  // 6,000 bytes are held by a slow body; another 6,000 do not fit in the 10,000 bytes.
  RawConnection slow(patient);
  slow.send(header + "6000\r\nExpect: 100-continue\r\n\r\n{\"text\":\"");
  // The interim answer comes once its bytes are counted.
  EXPECT_EQ(slow.receive_some(), "HTTP/1.1 100 Continue\r\n\r\n");
  HttpClient client(patient);
  const std::string body = "{\"text\":\"" + std::string(5'989, 'a') + "\"}";
  ASSERT_EQ(body.size(), 6'000u);
  EXPECT_EQ(client.post_json("/note", body).status, 503);
  // A chunked body takes from the budget in 4 KiB steps as it grows: the second does not fit.
  auto chunked = client.post_json("/note", body, {"Transfer-Encoding: chunked"});
  EXPECT_EQ(chunked.status, 503);

  // When the slow body is complete, its bytes are given back.
  slow.send(std::string(5'989, 'a') + "\"}");
  slow.finish_sending();
  const auto slow_reply = slow.receive_until_closed();
  ASSERT_TRUE(slow_reply);
  EXPECT_TRUE(slow_reply->starts_with("HTTP/1.1 200")) << *slow_reply;
  EXPECT_EQ(client.post_json("/note", body).status, 200);
}

TEST_F(HttpLimitsTest, OneAddressCannotTakeAnotherAddressesShareOfTheBodyBudget) {
  server::Limits limits;  // the budget and shares as served
  limits.request_time = 30s;
  limits.idle_time = 30s;
  const auto patient = start(kRoutes, limits);
  const std::string announced =
      "POST /note HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 2097152\r\nExpect: 100-continue\r\n\r\n";
  // 32 of the largest bodies would be the whole budget; past its share the address gets 503.
  std::vector<std::unique_ptr<RawConnection>> held;
  int refused = 0;
  for (int i = 0; i < 32; ++i) {
    held.push_back(std::make_unique<RawConnection>(patient));
    held.back()->send(announced);
    const auto answer = held.back()->receive_some();
    ASSERT_TRUE(answer) << "body " << i;
    if (answer->starts_with("HTTP/1.1 503")) {
      ++refused;
    } else {
      EXPECT_EQ(*answer, "HTTP/1.1 100 Continue\r\n\r\n") << "body " << i;
    }
  }
  EXPECT_GT(refused, 0);

  RawConnection other(patient, "127.0.0.2");
  other.send(
      "POST /note HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 12\r\nConnection: close\r\n\r\n{\"text\":\"a\"}");
  const auto reply = other.receive_until_closed();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->starts_with("HTTP/1.1 200")) << *reply;
}

class ReplyTimeTest : public HttpLimitsTest {
 protected:
  // Each place the reply is written from: a text, and a file sent in chunks.
  const std::vector<std::string> targets = {"/large", "/assets/large.webp"};

  void put_picture(const std::string& name, const std::string& bytes) {
    std::ofstream(app->pictures_dir / name, std::ios::binary) << bytes;
  }
};

// A client that stops reading loses its connection, and its place with it, within twice the
// request time: the first check still sees what the kernel took at the start. A time of 0 runs out
// between two steps of a write, when no step is waiting on the socket to be cancelled.
TEST_F(ReplyTimeTest, AReplyNobodyReadsEndsItsConnection) {
  put_picture("large.webp", std::string(kLargeReply, 'p'));
  for (const auto time : {0ms, 1000ms}) {
    auto limits = small_limits();
    limits.per_address = 1;
    limits.request_time = time;
    for (const auto& target : targets) {
      const auto one_place = start(kRoutes, limits);
      RawConnection stuck(one_place, "127.0.0.1", 4096);
      const auto sent = std::chrono::steady_clock::now();
      stuck.send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
      const auto served_again = [&] {
        try {
          return HttpClient(one_place).get("/ok").status == 200;
        } catch (const std::exception&) {
          return false;
        }
      };
      ASSERT_TRUE(wait_for(served_again)) << target << " in " << time.count() << " ms";
      // The timer's own lateness on a busy machine is far less than the margin.
      EXPECT_LT(std::chrono::steady_clock::now() - sent, 2 * time + 500ms)
          << target << " in " << time.count() << " ms";
      const auto received = stuck.receive_until_closed();
      ASSERT_TRUE(received) << target;
      EXPECT_LT(received->size(), kLargeReply) << target;
    }
  }
}

// The time counts from the client's last progress, not for the whole reply: a reader taking a
// little at a time (4 KiB a millisecond or so) gets a reply larger than the kernel buffers at both
// ends, which the server cannot write whole in the request time. Progress is what the client
// acknowledged, whatever else went before on the connection: here an interim 100 Continue that
// the client, delaying its acknowledgements as phones do, had not acknowledged yet.
TEST_F(ReplyTimeTest, ASlowSteadyReaderGetsALargeReply) {
  put_picture("steady.webp", steady_bytes());
  const std::vector<std::string> requests = {
      "GET /assets/steady.webp HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      "POST /steady HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n"
      "Content-Length: 12\r\nExpect: 100-continue\r\n\r\n{\"text\":\"a\"}",
  };
  auto limits = small_limits();
  limits.request_time = 250ms;
  const auto paced = start(kRoutes, limits);
  for (const auto& request : requests) {
    RawConnection slow(paced, "127.0.0.1", 16'384);
    slow.delay_acknowledgements();
    slow.send(request);
    std::string received;
    while (true) {
      const auto some = slow.receive_some();
      ASSERT_TRUE(some) << "stalled after " << received.size();
      if (some->empty()) break;
      received += *some;
      slow.delay_acknowledgements();
      std::this_thread::sleep_for(1ms);
    }
    const std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
    if (received.starts_with(interim)) received.erase(0, interim.size());
    const auto body = received.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(received.starts_with("HTTP/1.1 200")) << received.substr(0, body);
    EXPECT_TRUE(received.substr(body + 4) == steady_bytes())
        << request.substr(0, 20) << ": body of " << received.size() - body - 4;
  }
}

}  // namespace
}  // namespace zelto::testing

#pragma once
// The learner server on 127.0.0.1 (port 0) over the exam engine's test core, a centre that is
// set up, one seat with a PIN, and a small blocking HTTP client.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/repo.h"
#include "exam/engine_fixture.h"
#include "learner.h"
#include "server/mod.h"

namespace zelto::testing {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

inline constexpr const char* kSeatPin = "4821";
inline constexpr const char* kCentreJson =
    R"({"id":"c1","name":"Bright Future CBT","state":"Lagos","phone":"0800","ownerUsername":"boss"})";

// Hashing is slow under the sanitizers: one hash serves every test.
inline const std::string& seat_pin_hash() {
  static const std::string hash = learner::hash_pin_blocking(kSeatPin, util::os_random());
  return hash;
}

struct HttpReply {
  unsigned status = 0;
  std::string content_type;
  std::string body;

  nlohmann::json json() const { return nlohmann::json::parse(body); }
  // The member names of the top-level object, in the order they were written.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    const auto parsed = nlohmann::ordered_json::parse(body);
    for (const auto& item : parsed.items()) out.push_back(item.key());
    return out;
  }
};

struct Call {
  http::verb method = http::verb::get;
  std::string target;
  std::optional<std::string> body;  // sent as application/json
  std::optional<std::string> token;
  std::optional<std::string> agent;
};

class LearnerServerTest : public exam::testing::EngineTest {
 protected:
  std::uint16_t port = 0;

  void SetUp() override {
    set_setting("mode", "centre");
    set_setting("setupDone", "1");
    set_setting("centre", kCentreJson);
    add_seat("seat-7", 7, "ada.obi", "Ada Obi");
    add_seat("seat-9", 9, "bola.ade", "Bola Ade");

    tcp::acceptor listener(runtime.executor());
    listener.open(tcp::v4());
    listener.bind(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
    listener.listen();
    port = listener.local_endpoint().port();
    boost::asio::co_spawn(listener.get_executor(),
                          server::serve_listener(app_ptr, std::move(listener)),
                          boost::asio::detached);
  }

  void set_setting(const std::string& key, const std::string& value) {
    run(repo::set_setting(app.db, key, value));
  }

  void add_seat(const std::string& id, std::int64_t number, const std::string& username,
                const std::string& full_name) {
    repo::SeatRow seat;
    seat.id = id;
    seat.number = number;
    seat.username = username;
    seat.full_name = full_name;
    seat.student_id = "st-" + id;
    run(repo::mirror_seats(app.db, {seat}, clock));
    ASSERT_TRUE(run(repo::set_seat_pin(app.db, id, seat_pin_hash(), clock)));
  }

  HttpReply call(const Call& c) {
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port));
    // A broken server must fail the test, not hang it.
    timeval limit{30, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    http::request<http::string_body> request(c.method, c.target, 11);
    request.set(http::field::host, "127.0.0.1");
    if (c.agent) request.set(http::field::user_agent, *c.agent);
    if (c.token) request.set(http::field::authorization, "Bearer " + *c.token);
    if (c.body) {
      request.set(http::field::content_type, "application/json");
      request.body() = *c.body;
    }
    request.prepare_payload();
    http::write(socket, request);

    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return {response.result_int(), std::string(response[http::field::content_type]),
            response.body()};
  }

  HttpReply get(std::string target, std::optional<std::string> token = std::nullopt) {
    return call({http::verb::get, std::move(target), std::nullopt, std::move(token)});
  }
  HttpReply post(std::string target, std::optional<std::string> body,
                 std::optional<std::string> token = std::nullopt) {
    return call({http::verb::post, std::move(target), std::move(body), std::move(token)});
  }

  // Signs the seat's holder in and returns the token.
  std::string sign_in(const std::string& username = "ada.obi",
                      const std::string& agent = "Mozilla/5.0 (Linux; Android 13)") {
    auto reply = call({http::verb::post, "/api/sign-in",
                       R"({"username":")" + username + R"(","pin":")" + kSeatPin + R"("})",
                       std::nullopt, agent});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.json().value("token", "");
  }
};

}  // namespace zelto::testing

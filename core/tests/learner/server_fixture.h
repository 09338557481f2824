#pragma once
// The learner server on 127.0.0.1 (port 0) over the exam engine's test core (so packs can be
// stored as a download stores them), a centre that is set up, two seats with a PIN, and the
// server tests' HTTP client.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/repo.h"
#include "exam/engine_fixture.h"
#include "learner/learner.h"
#include "server/http_client.h"
#include "server/mod.h"

namespace zelto::testing {

inline constexpr const char* kSeatPin = "4821";
inline constexpr const char* kCentreJson =
    R"({"id":"c1","name":"Bright Future CBT","state":"Lagos","phone":"0800","ownerUsername":"boss"})";

// Hashing is slow under the sanitizers: one hash serves every test.
inline const std::string& seat_pin_hash() {
  static const std::string hash = learner::hash_pin_blocking(kSeatPin, util::os_random());
  return hash;
}

inline nlohmann::json json_of(const HttpReply& reply) { return nlohmann::json::parse(reply.body); }

// The member names of a JSON object text, in the order they were written.
inline std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> out;
  const auto parsed = nlohmann::ordered_json::parse(text);
  for (const auto& item : parsed.items()) out.push_back(item.key());
  return out;
}

class LearnerServerTest : public exam::testing::EngineTest {
 protected:
  std::unique_ptr<HttpClient> client;

  void SetUp() override {
    set_setting("mode", "centre");
    set_setting("setupDone", "1");
    set_setting("centre", kCentreJson);
    add_seat("seat-7", 7, "ada.obi", "Ada Obi");
    add_seat("seat-9", 9, "bola.ade", "Bola Ade");

    auto listener = server::listen(runtime.executor(), boost::asio::ip::address_v4::loopback(), 0);
    const auto port = listener.local_endpoint().port();
    auto executor = listener.get_executor();
    boost::asio::co_spawn(executor, server::serve_listener(app_ptr, std::move(listener)),
                          boost::asio::detached);
    client = std::make_unique<HttpClient>(port);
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
    std::vector<repo::SeatRow> seats{seat};
    run(repo::mirror_seats(app.db, std::move(seats), clock));
    ASSERT_TRUE(run(repo::set_seat_pin(app.db, id, seat_pin_hash(), clock)));
  }

  static std::vector<std::string> headers(const std::optional<std::string>& token,
                                          const std::optional<std::string>& agent = {}) {
    std::vector<std::string> out;
    if (token) out.push_back("Authorization: Bearer " + *token);
    if (agent) out.push_back("User-Agent: " + *agent);
    return out;
  }

  HttpReply get(const std::string& target, const std::optional<std::string>& token = {}) {
    return client->get(target, headers(token));
  }
  // A POST with a JSON body, or with none.
  HttpReply post(const std::string& target, const std::optional<std::string>& body,
                 const std::optional<std::string>& token = {},
                 const std::optional<std::string>& agent = {}) {
    if (body) return client->post_json(target, *body, headers(token, agent));
    return client->send("POST", target, headers(token, agent));
  }

  // Signs the seat's holder in and returns the token.
  std::string sign_in(const std::string& username = "ada.obi",
                      const std::string& agent = "Mozilla/5.0 (Linux; Android 13)") {
    const auto body = R"({"username":")" + username + R"(","pin":")" + kSeatPin + R"("})";
    const auto reply = post("/api/sign-in", body, std::nullopt, agent);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json_of(reply).value("token", "");
  }
};

}  // namespace zelto::testing

#pragma once
// A whole core with its learner server on 127.0.0.1 (port 0), a client for it, and helpers to
// make the computer a centre and sign a learner in.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <span>
#include <string>

#include "app/app_fixture.h"
#include "db/repo.h"
#include "server/http_client.h"
#include "server/mod.h"
#include "state.h"

namespace zelto::testing {

class ServerTest : public AppTest {
 protected:
  // Serves `routes` (the learner table by default) on a fresh listener.
  std::uint16_t start(std::span<const server::Route> routes = server::learner_routes(),
                      server::Limits limits = {}) {
    auto listener = server::listen(runtime.executor(), boost::asio::ip::address_v4::loopback(), 0);
    const auto bound = listener.local_endpoint().port();
    // The task runs where its listener lives, so both go away with the same io_context.
    auto executor = listener.get_executor();
    auto task = server::serve_listener(
        app, std::move(listener), [this] { return runtime.executor(); }, routes, limits);
    boost::asio::co_spawn(executor, std::move(task), boost::asio::detached);
    return bound;
  }

  void make_centre() {
    set("mode", "centre");
    set("setupDone", "1");
  }

  // A seat row with an owner.
  void add_seat(const std::string& id, std::int64_t number, const std::string& username,
                const std::string& full_name) {
    repo::SeatRow seat;
    seat.id = id;
    seat.number = number;
    seat.username = username;
    seat.full_name = full_name;
    seat.student_id = "st-" + id;
    seat.assigned_at = "2026-01-01T00:00:00+00:00";
    seat.assigned_by = "admin";
    std::vector<repo::SeatRow> seats{seat};
    run(repo::mirror_seats(app->db, std::move(seats), clock));
  }

  // A live sign-in of the seat under `token` by its current owner, last seen at the clock's time.
  void sign_in(const std::string& token, const std::string& seat_id) {
    const auto seat = run(repo::get_seat(app->db, seat_id));
    state::LiveSignIn entry;
    entry.seat_id = seat_id;
    entry.username = seat ? seat->username.value_or("") : "u-" + seat_id;
    entry.full_name = "Name " + seat_id;
    entry.machine = "test";
    entry.since = clock.now();
    entry.last_seen = clock.now();
    state::put_sign_in(app->live, token, entry);
  }

  static std::string bearer(const std::string& token) { return "Authorization: Bearer " + token; }
};

}  // namespace zelto::testing

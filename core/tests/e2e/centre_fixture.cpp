// A centre computer for the learner web app's browser test: a core opened in a temporary folder
// with its own credential store, set up in centre mode with one seat and one English pack, and
// its learner server on 127.0.0.1 at a free port. Prints "port N", then serves until stdin
// closes; the folder goes with it.
//
// The browser test signs in with the values below: keep the two in step.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <exception>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "db/repo.h"
#include "exam/engine_fixture.h"
#include "learner/learner.h"
#include "lib.h"
#include "net/fake_network.h"
#include "platform/credential_store.h"
#include "platform/temp_folder.h"
#include "server/mod.h"
#include "test_clock.h"
#include "util/async.h"
#include "util/log.h"

namespace zelto {
namespace {

namespace asio = boost::asio;

constexpr const char* kCentreJson =
    R"({"id":"c-e2e","name":"Unity College","state":"Lagos","phone":"0800","ownerUsername":"boss"})";
constexpr const char* kUsername = "ada.obi";
constexpr const char* kPin = "4821";
constexpr const char* kFullName = "Ada Chioma Obi";
constexpr const char* kSubject = "English Language";
constexpr int kQuestions = 3;

asio::awaitable<void> seed(std::shared_ptr<App> app) {
  co_await repo::set_setting(app->db, "mode", "centre");
  co_await repo::set_setting(app->db, "setupDone", "1");
  co_await repo::set_setting(app->db, "centre", kCentreJson);

  repo::SeatRow seat;
  seat.id = "seat-1";
  seat.number = 1;
  seat.username = kUsername;
  seat.full_name = kFullName;
  seat.student_id = "st-1";
  seat.class_name = "SS3A";
  std::vector<repo::SeatRow> seats{seat};
  co_await repo::mirror_seats(app->db, std::move(seats), app->clock);
  auto hash = co_await learner::hash_pin(*app, kPin);
  if (!co_await repo::set_seat_pin(app->db, seat.id, std::move(hash), app->clock))
    throw Error("the seat was not stored");

  auto questions =
      exam::testing::make_questions(kSubject, {{.year = "2019", .count = kQuestions}}, "eng-");
  auto pack = exam::testing::sealed_pack(app->keys, exam::ExamKind::Jamb, kSubject, questions);
  // A download names a range; the practice page offers its years, newest first.
  pack.years = "2018 to 2019";
  co_await repo::store_pack(app->db, std::move(pack));
}

int run() {
  testing::TempFolder home;
  util::Runtime runtime;
  platform::FileCredentialStore credentials{home.path() / "config"};
  testing::RunningClock clock;
  lib::Environment env{runtime.blocking(), credentials, clock};
  env.centre_network = testing::offline_platform();
  env.start_tasks = false;
  auto app = runtime.run_sync(lib::open(home.path() / "data", "0.3.0", 65516, env)).app;
  runtime.run_sync(seed(app));

  // As the program's server task does before it listens.
  const auto limits = server::raise_open_file_limit();
  auto listener = server::listen(runtime.executor(), asio::ip::address_v4::loopback(), 0);
  const auto port = listener.local_endpoint().port();
  auto executor = listener.get_executor();
  asio::co_spawn(
      executor,
      server::serve_listener(app, std::move(listener), {}, server::learner_routes(), limits),
      asio::detached);
  std::cout << "port " << port << std::endl;

  // The test ends the centre by closing its stdin.
  std::cin.ignore(std::numeric_limits<std::streamsize>::max());
  return 0;
}

}  // namespace
}  // namespace zelto

int main() {
  try {
    zelto::log::init_from_env();
    return zelto::run();
  } catch (const std::exception& e) {
    std::cerr << "centre fixture failed: " << e.what() << '\n';
    return 1;
  }
}

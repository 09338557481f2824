// A centre computer for the learner web app's browser test: a core opened in a temporary folder
// with its own credential store, set up in centre mode with one seat and one English pack, and
// its learner server on 127.0.0.1 at a free port. Prints "port N", then serves until stdin
// closes; the folder goes with it. Given a folder and a port ("zelto_centre_fixture DIR PORT"),
// it keeps its store and keys in that folder and listens on that port, seeding only a new
// folder: a test can kill it and start it again as the same centre.
//
// The browser test signs in with the values below: keep the two in step.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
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

int run(const std::optional<std::filesystem::path>& kept, std::uint16_t port_wanted) {
  std::optional<testing::TempFolder> temporary;
  const std::filesystem::path home = kept ? *kept : temporary.emplace().path();
  const bool fresh = !std::filesystem::exists(home / "data");
  util::Runtime runtime;
  platform::FileCredentialStore credentials{home / "config"};
  testing::RunningClock clock;
  lib::Environment env{runtime.blocking(), credentials, clock};
  env.centre_network = testing::offline_platform();
  env.start_tasks = false;
  auto app = runtime.run_sync(lib::open(home / "data", "0.3.0", 65516, env)).app;
  if (fresh) runtime.run_sync(seed(app));

  // As the program's server task does before it listens.
  const auto limits = server::raise_open_file_limit();
  auto listener =
      server::listen(runtime.executor(), asio::ip::address_v4::loopback(), port_wanted);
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

int main(int argc, char** argv) {
  try {
    zelto::log::init_from_env();
    if (argc == 3) return zelto::run(std::filesystem::path(argv[1]), static_cast<std::uint16_t>(std::stoul(argv[2])));
    return zelto::run(std::nullopt, 0);
  } catch (const std::exception& e) {
    std::cerr << "centre fixture failed: " << e.what() << '\n';
    return 1;
  }
}

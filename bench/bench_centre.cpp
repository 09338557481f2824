// The centre server at classroom and school scale. Seeds a busy centre's store (5,000 seats with
// PINs, four JAMB packs, 50,000 finished sessions) and an empty one, runs the real learner server
// in a process of its own on 8 cores, started from a desktop session's soft open-file limit of
// 1,024, drives it from the other cores with simulated phones (from addresses of their own on
// 127.0.0.0/8, three connections each in the classroom), all in a private network namespace when
// the kernel allows one. References in the same run: a trivial Beast server, a bare PIN check
// loop with no server running, and raw SQLite loops of single-row UPDATEs on a copy of the same
// store. Last, a class signs in while the rest of the school writes, and the whole school signs
// in and writes at ten times its pace. Prints each measurement and one "ratio NAME R" line per
// goal.

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_app.h"
#include "bench_support.h"
#include "centre_phases.h"
#include "centre_seed.h"
#include "db/mod.h"
#include "hash_loop.h"
#include "server/mod.h"
#include "server_process.h"
#include "timekeeper.h"
#include "trivial_server.h"
#include "util/log.h"
#include "util/memory.h"

namespace {

using namespace zelto;
using namespace zelto::bench;
namespace asio = boost::asio;

constexpr int kSeats = static_cast<int>(kSchoolLearners);
constexpr int kFinishedSessions = 50'000;
constexpr int kRawSessions = 64;
constexpr unsigned kServerCores = 8;

// A network namespace of our own with only loopback up: nothing the benchmark sends can leave
// the machine, and other programs' traffic does not share its loopback.
bool enter_private_network() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

// The learner server over the store in `dir`, as the program runs it: one worker per core with
// connections dealt round-robin, the blocking pool, the timekeeper.
int serve_centre(const std::filesystem::path& dir, unsigned cores) {
  util::Runtime rt(cores, 2 * cores);
  auto app = open_app(dir, rt);
  const auto limits = server::raise_open_file_limit();
  auto listener = server::listen(rt.executor(), asio::ip::address_v4::loopback(), 0);
  const auto port = listener.local_endpoint().port();
  auto executor = listener.get_executor();
  server::ExecutorSource next = [&rt] { return rt.executor(); };
  asio::co_spawn(
      executor,
      server::serve_listener(app, std::move(listener), next, server::learner_routes(), limits),
      asio::detached);
  rt.spawn(timekeeper::run(app));
  rt.spawn(util::give_back_memory_every(util::kGiveBackPeriod, rt.blocking()));
  announce_port(port);
  answer_parent([](const std::string& question) -> std::string {
    if (question != "writer") return "unknown question";
    const auto counts = db::writer_counts();
    return "writer " + std::to_string(counts.commits) + " " + std::to_string(counts.jobs);
  });
  std::fflush(stdout);
  _exit(0);
}

int run_benchmark() {
  // Each line as it is measured, also into a file or a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The phones' connections, three per phone in the classroom.
  server::raise_open_file_limit();
  const bool private_network = enter_private_network();
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const CoreRange server_cores{0, std::min(kServerCores, cores / 2 + cores % 2)};
  const CoreRange load_cores{server_cores.count, cores - server_cores.count};
  std::printf("network %s\n", private_network ? "private namespace (loopback only)"
                                              : "loopback of the machine (no namespace allowed)");
  std::printf("cores %u: server on %s (%u), load generator on %s (%u)\n", cores,
              server_cores.text().c_str(), server_cores.count, load_cores.text().c_str(),
              load_cores.count);
  std::printf("load average at start %s\n", load_average().c_str());

  const BenchFolder folder;
  const auto seats = bench_seats(kSeats);
  auto start = SteadyClock::now();
  const auto hashes = hash_pins(seats);
  const double hashing = ms_between(start, SteadyClock::now()) / 1000;
  seed_centre(folder.path() / "empty", seats, hashes, 0);
  seed_centre(folder.path() / "full", seats, hashes, kFinishedSessions);
  // The same store for the raw loop, with the sessions it updates but without the years of
  // history (gigabytes whose copy would cost more than the rest of the run).
  seed_centre(folder.path() / "raw", seats, hashes, kRawSessions);
  const auto raw_copy = folder.path() / "raw" / "zelto.db";
  std::printf("seeded %d seats, 4 packs, %d finished sessions in %.1f s (PIN hashes %.1f s)\n",
              kSeats, kFinishedSessions, ms_between(start, SteadyClock::now()) / 1000, hashing);

  pin_to(load_cores);
  Phases phases(seats, load_cores.count);
  const std::string cores_arg = std::to_string(server_cores.count);
  const std::string server_cpus = std::to_string(server_cores.first) + ":" + cores_arg;

  Results results;
  // The server's CPU cost per save, without the disk's sync.
  results.raw_normal_per_s = raw_update_rate(raw_copy, false, 1);
  {
    ServerProcess trivial({"--trivial", server_cpus});
    phases.trivial(trivial, results);
  }
  // The sign-in wave's real limit, on the server's cores with the server quiet, in turns with
  // the wave: this machine's speed drifts by a tenth within a run.
  const auto hash_loop = [&] { return hash_loop_ms(seats, hashes, kSignInWave, server_cores); };
  {
    ServerProcess empty({"--serve", (folder.path() / "empty").string(), server_cpus});
    phases.empty_store(empty);
    ServerProcess full({"--serve", (folder.path() / "full").string(), server_cpus});
    std::printf("server open-file limit %s (started from 1024)\n", full.open_file_limit().c_str());
    std::printf("full-store server quiet after %.2f s\n", full.settle());
    phases.full_store(full, empty, folder.path() / "full" / "zelto.db", raw_copy, hash_loop,
                      results);
    phases.time_up(full, folder.path() / "full" / "zelto.db", results);
    phases.school(full, results);
    phases.arrival(full, results);
    phases.school_after_wave(full, results);
  }
  // The disk's limit for the answer saves at the writer's batch when every commit lengthens the
  // log's file, for reference beside the loop measured in turns with the answers. Last, as its
  // log's final checkpoint would slow whatever came after it.
  const auto writer_batch = static_cast<std::size_t>(std::lround(results.writer_jobs_per_commit));
  results.raw_batched_full_growing_log_per_s = raw_update_rate(raw_copy, true, writer_batch, false);
  std::printf("load average at end %s\n", load_average().c_str());
  print_ratios(results);
  return 0;
}

// "first:count" as given by the parent.
CoreRange parse_cores(const char* text) {
  CoreRange range;
  std::sscanf(text, "%u:%u", &range.first, &range.count);
  return range;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Only what goes wrong: the store's migrations would otherwise fill the report.
    log::install_filter("warn");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--serve" && argc == 4) {
      const CoreRange cores = parse_cores(argv[3]);
      pin_to(cores);
      return serve_centre(argv[2], cores.count);
    }
    if (mode == "--trivial" && argc == 3) {
      const CoreRange cores = parse_cores(argv[2]);
      pin_to(cores);
      serve_trivial(cores.count, [](std::uint16_t port) { announce_port(port); });
      return 0;
    }
    return run_benchmark();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_centre failed: %s\n", e.what());
    return 1;
  }
}

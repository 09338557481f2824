/*
 * Starts a server as a child process, talks to it over two pipes and reads its CPU time, memory
 * and file limit from /proc. The constructor returns only once the child has printed its port, so
 * the child must call announce_port before it answers anything. After that, ask writes one line
 * and waits for one line back, which answer_parent produces in the child. Both directions share a
 * single pair of streams without a lock, so questions must be asked one at a time.
 */
#include "server_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace zelto::bench {
namespace {

// Reads errno, so call it before anything else that can change it.
std::runtime_error failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::error_code(errno, std::system_category()).message());
}

bool shared_library(const std::string& path) { return path.find(".so") != std::string::npos; }

// This program's file: prlimit runs it, where /proc/self/exe would name prlimit.
std::string own_program() {
  char path[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const auto n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw failure("readlink /proc/self/exe");
  return std::string(path, static_cast<std::size_t>(n));
}

std::string desktop_file_limit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) throw failure("getrlimit");
  const std::string hard =
      files.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(files.rlim_max);
  return "--nofile=1024:" + hard;
}

}  // namespace

std::string CoreRange::text() const {
  return std::to_string(first) + "-" + std::to_string(first + count - 1);
}

void pin_to(CoreRange cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // For first 2 and count 4 this sets cores 2 to 5.
  for (unsigned c = cores.first; c < cores.first + cores.count; ++c) CPU_SET(c, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) throw failure("sched_setaffinity");
}

ServerProcess::ServerProcess(const std::vector<std::string>& args) {
  int in[2], out[2];
  // Close-on-exec leaves the child only the copies made as descriptors 0 and 1. If it also held
  // the write end of its own stdin, it would never see that stdin end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw failure("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> all{"prlimit", desktop_file_limit(), "--", own_program()};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers refer into the strings of `all`, which must not change until the spawn returns.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // prlimit sets the limit and then executes the program in the same process, so pid_ is the
  // server's own id.
  const int rc = posix_spawnp(&pid_, "prlimit", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // With our copy of the write end closed, a child that dies early ends the read below instead of
  // blocking it.
  close(out[1]);
  stdin_ = in[1];
  if (rc != 0) {
    close(out[0]);
    // posix_spawnp returns its error rather than setting errno, and the close before this could
    // overwrite errno.
    errno = rc;
    throw failure("posix_spawn");
  }
  stdout_ = fdopen(out[0], "r");
  char line[64] = {};
  const bool got = stdout_ && std::fgets(line, sizeof line, stdout_);
  unsigned port = 0;
  if (!got || std::sscanf(line, "port %u", &port) != 1) {
    throw std::runtime_error("server process did not start");
  }
  port_ = static_cast<std::uint16_t>(port);
}

ServerProcess::~ServerProcess() {
  close(stdin_);
  if (stdout_) std::fclose(stdout_);
  kill(pid_, SIGKILL);
  int status = 0;
  // Reaps the killed child, which would otherwise stay a zombie.
  waitpid(pid_, &status, 0);
}

double ServerProcess::cpu_seconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which ends with the last ')'.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // The text starts at field 3, the state; 14 and 15 are user and system ticks. At 100 ticks a
  // second, 250 and 50 give 3.0 s.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ServerProcess::settle() const {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  // /proc counts CPU time in ticks of 10 ms: a quiet quarter second shows at most one.
  const double quiet = 1.5 / static_cast<double>(sysconf(_SC_CLK_TCK));
  while (steady_clock::now() - start < seconds(10)) {
    const double before = cpu_seconds();
    std::this_thread::sleep_for(milliseconds(250));
    // At 100 ticks a second the bound is 0.015 s: one tick (0.01) passes as quiet, two (0.02) do
    // not.
    if (cpu_seconds() - before < quiet) break;
  }
  return duration<double>(steady_clock::now() - start).count();
}

double ServerProcess::private_dirty_mib() const {
  std::ifstream smaps("/proc/" + std::to_string(pid_) + "/smaps");
  std::string line, mapping;
  double kib = 0;
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    // A mapping's header has its address range's dash before the first space and its device's
    // colon after it; a counter line such as "Private_Dirty: 4 kB" has no such dash.
    const bool header = line.find('-') < line.find(' ') && line.find(':') > line.find(' ');
    if (header) {
      const auto slash = line.find('/');
      // Mappings without a path, such as the heap, get an empty name and are counted.
      mapping = slash == std::string::npos ? "" : line.substr(slash);
      continue;
    }
    if (line.rfind("Private_Dirty:", 0) == 0 && !shared_library(mapping)) {
      kib += std::stod(line.substr(14));
    }
  }
  return kib / 1024.0;
}

std::string ServerProcess::open_file_limit() const {
  std::ifstream limits("/proc/" + std::to_string(pid_) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(14));
    std::string soft;
    fields >> soft;
    return soft;
  }
  return "unknown";
}

void announce_port(std::uint16_t port) {
  std::printf("port %u\n", static_cast<unsigned>(port));
  // Stdout is a pipe here and so fully buffered; without the flush the parent would keep waiting
  // for the line.
  std::fflush(stdout);
}

std::string ServerProcess::ask(const std::string& question) const {
  const std::string line = question + "\n";
  // An answer must fit in 255 bytes with its newline, or the rest would be read as the reply to
  // the next question.
  char answer[256] = {};
  if (write(stdin_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || !stdout_ ||
      !std::fgets(answer, sizeof answer, stdout_))
    throw std::runtime_error("server process did not answer " + question);
  std::string text(answer);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void answer_parent(const std::function<std::string(const std::string&)>& answer) {
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    std::string question(line);
    if (!question.empty() && question.back() == '\n') question.pop_back();
    std::printf("%s\n", answer(question).c_str());
    std::fflush(stdout);
  }
}

}  // namespace zelto::bench

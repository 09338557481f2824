// The real Avahi responder, inside a network namespace this test makes with only loopback up,
// with a private D-Bus system bus and an avahi-daemon of its own. Needs root; skipped otherwise.
// Nothing here multicasts on the machine's own network.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app_fixture.h"
#include "cannot_run.h"
#include "lib.h"
#include "mdns.h"
#include "net/fake_network.h"
#include "platform/command.h"
#include "platform/temp_folder.h"

// POSIX leaves this declaration to the program. It has to stay outside the namespaces below, where
// it would name a different variable.
extern char** environ;

namespace zelto::mdns {
namespace {

using namespace std::chrono_literals;

// False when no result comes back as well as when the command exits with an error.
bool runs(std::vector<std::string> argv) {
  const auto result = platform::run_command(argv, 20s);
  return result && result->exit_code == 0;
}

// A daemon started in the background and stopped (TERM, then KILL) when this goes.
class Daemon {
 public:
  explicit Daemon(const std::vector<std::string>& argv) {
    // The pointers lead into the strings of `argv`, which therefore must live until the spawn call
    // returns. The closing null marks the end of the list.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The call returns an error number instead of setting `errno`. A pid of 0 then stands for "not
    // started" in the other methods.
    if (::posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = 0;
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Allows about five seconds, 100 rounds of 50 ms, for a clean exit. The blocking `waitpid`
    // after the KILL collects the process so that no zombie stays behind.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  // With `WNOHANG`, `waitpid` returns 0 for a child that has not ended.
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = 0;
};

class Namespace {
 public:
  explicit Namespace(std::string name) : name_(std::move(name)) {
    made_ = runs({"ip", "netns", "add", name_});
  }
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;
  ~Namespace() {
    // When creation failed, a namespace of that name may belong to someone else, so it is left
    // alone.
    if (made_) runs({"ip", "netns", "delete", name_});
  }
  bool made() const { return made_; }
  // `argv` run inside the namespace.
  std::vector<std::string> inside(std::vector<std::string> argv) const {
    // `ip netns exec` replaces itself with the command, so the pid held by `Daemon` is the
    // command's own. It also gives the command a separate mount namespace, which keeps the tmpfs
    // mounted on `/run` below out of the machine's view.
    std::vector<std::string> full{"ip", "netns", "exec", name_};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }

 private:
  std::string name_;
  bool made_ = false;
};

// Repeats `probe` until it holds, for at most `limit`.
template <class F>
bool wait_for(F probe, std::chrono::milliseconds limit = 15s) {
  // The limit is checked between probes only, so a slow probe begun just before the deadline still
  // runs to its end.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (probe()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// A bus without such rules refuses name ownership and method calls, and the Avahi daemon needs
// both. `@SOCKET@` is filled in by the test.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";

constexpr const char* kAvahiConfig = R"([server]
host-name=zelto-namespace-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

class MdnsInNamespace : public testing::AppTest {};

TEST_F(MdnsInNamespace, AdvertisementIsBrowsableInsideTheNamespace) {
  if (::geteuid() != 0) ZELTO_CANNOT_RUN("needs root for a network namespace");
  for (const char* tool : {"avahi-daemon", "avahi-browse", "dbus-daemon"}) {
    if (!platform::run_command(std::vector<std::string>{tool, "--version"}))
      ZELTO_CANNOT_RUN(tool << " is not installed");
  }
  // The pid keeps runs at the same time apart. Destruction goes in reverse order, so both daemons
  // stop before their folder and this namespace are removed.
  Namespace ns("zelto-mdns-" + std::to_string(::getpid()));
  if (!ns.made()) ZELTO_CANNOT_RUN("ip netns add is not permitted here");
  // Loopback is down in a new namespace.
  ASSERT_TRUE(runs(ns.inside({"ip", "link", "set", "lo", "up"})));

  testing::TempFolder folder;
  const auto socket = folder.file("system_bus_socket");
  std::string bus_config = kBusConfig;
  // 8 is the length of `@SOCKET@`.
  bus_config.replace(bus_config.find("@SOCKET@"), 8, socket);
  std::ofstream(folder.file("bus.conf")) << bus_config;
  std::ofstream(folder.file("avahi-daemon.conf")) << kAvahiConfig;
  const auto bus_address = "unix:path=" + socket;

  Daemon bus(ns.inside(
      {"dbus-daemon", "--config-file=" + folder.file("bus.conf"), "--nofork", "--nopidfile"}));
  ASSERT_TRUE(bus.started());
  // Spawning returns before the bus listens, and the Avahi daemon connects to this socket as it
  // starts.
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(socket); }));

  // A private /run keeps the daemon's pid file and socket away from any daemon of the machine.
  Daemon avahi(ns.inside({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus_address, "sh", "-c",
                          "mount -t tmpfs tmpfs /run && exec avahi-daemon --no-drop-root "
                          "--no-chroot --no-rlimits -f \"$1\"",
                          "sh", folder.file("avahi-daemon.conf")}));
  ASSERT_TRUE(avahi.started());
  const auto browse = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{"env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus_address, "avahi-browse"};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::run_command(ns.inside(argv), 20s);
  };
  // `avahi-browse` fails as long as it reaches no daemon, so exit code 0 is the sign that Avahi is
  // up, even with no service listed.
  ASSERT_TRUE(wait_for([&] {
    const auto up = browse({"-pt", "_zelto._tcp"});
    return up && up->exit_code == 0;
  })) << "avahi-daemon did not come up";

  testing::ScopedEnv env;
  // Must come before `advertise`, since the D-Bus library takes the bus address from this
  // variable. The test process itself stays outside the network namespace and reaches the daemon
  // through the socket file.
  env.set("DBUS_SYSTEM_BUS_ADDRESS", bus_address);
  lib::Booted booted{.address = "0.0.0.0:65516", .app = app};
  auto platform = testing::offline_platform();
  platform.start_responder = platform::start_avahi_responder;
  advertise(booted, platform);
  {
    std::lock_guard lock(app->mdns_host_mutex);
    EXPECT_EQ(app->mdns_host, "zelto.local");
  }

  std::string found;
  const bool listed = wait_for([&] {
    const auto seen = browse({"-rpt", "_zelto._tcp"});
    if (!seen || seen->exit_code != 0) return false;
    found = seen->output;
    // A resolved line carries host, address and port in this order; the port is the one from
    // `booted.address`.
    return found.find("zelto.local;127.0.0.1;65516;") != std::string::npos;
  });
  ASSERT_TRUE(listed) << found;
  // Avahi prints the space in the service name as the decimal escape `\032`.
  EXPECT_NE(found.find("Zelto\\032centre;_zelto._tcp;local;"), std::string::npos) << found;
  EXPECT_NE(found.find("\"path=/\""), std::string::npos) << found;
  EXPECT_NE(found.find("\"v=2\""), std::string::npos) << found;
  EXPECT_TRUE(avahi.running());
}

}  // namespace
}  // namespace zelto::mdns

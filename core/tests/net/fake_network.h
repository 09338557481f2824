#pragma once
// Stand-ins for the system around the centre's network helpers: scripted command answers, fixed
// interface lists and a responder that records what it was given. Nothing here touches the
// machine's network or firewall.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mdns.h"
#include "platform/command.h"
#include "util/error.h"

namespace zelto::testing {

// Answers commands by their whole argument list joined with spaces; a command with no answer
// counts as not installed. Records every command it was asked to run.
class ScriptedCommands {
 public:
  void answer(const std::string& command, int exit_code, std::string output = {}) {
    answers_[command] = platform::CommandOutput{std::move(output), exit_code, false};
  }

  platform::CommandRunner runner() {
    return [this](std::span<const std::string> argv) -> std::optional<platform::CommandOutput> {
      std::string command;
      for (const auto& arg : argv) command += (command.empty() ? "" : " ") + arg;
      std::lock_guard lock(mutex_);
      calls_.push_back(command);
      auto found = answers_.find(command);
      if (found == answers_.end()) return std::nullopt;
      return found->second;
    };
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, platform::CommandOutput> answers_;
  std::vector<std::string> calls_;
};

// What a FakeResponder was asked, shared with the test after the responder is handed over.
struct ResponderLog {
  std::mutex mutex;
  int started = 0;
  int released = 0;
  std::vector<platform::ServiceDescription> described;
  int published = 0;
};

class FakeResponder final : public platform::Responder {
 public:
  FakeResponder(std::shared_ptr<ResponderLog> log, bool fail_describe, bool fail_publish)
      : log_(std::move(log)), fail_describe_(fail_describe), fail_publish_(fail_publish) {}
  ~FakeResponder() override {
    std::lock_guard lock(log_->mutex);
    ++log_->released;
  }
  void describe(const platform::ServiceDescription& service) override {
    if (fail_describe_) throw Error("bad name");
    std::lock_guard lock(log_->mutex);
    log_->described.push_back(service);
  }
  void publish() override {
    if (fail_publish_) throw Error("refused");
    std::lock_guard lock(log_->mutex);
    ++log_->published;
  }

 private:
  std::shared_ptr<ResponderLog> log_;
  bool fail_describe_;
  bool fail_publish_;
};

enum class ResponderFault { None, NoDaemon, Describe, Publish };

inline platform::ResponderStarter fake_responder(std::shared_ptr<ResponderLog> log,
                                                 ResponderFault fault = ResponderFault::None) {
  return [log, fault]() -> std::unique_ptr<platform::Responder> {
    {
      std::lock_guard lock(log->mutex);
      ++log->started;
    }
    if (fault == ResponderFault::NoDaemon) throw Error("Daemon not running");
    return std::make_unique<FakeResponder>(log, fault == ResponderFault::Describe,
                                           fault == ResponderFault::Publish);
  };
}

inline net::InterfaceSources fixed_interfaces(std::vector<platform::InterfaceAddress> addresses,
                                              std::vector<std::string> wifi_names = {},
                                              std::optional<std::string> ssid = std::nullopt) {
  return {
      .addresses = [addresses] { return addresses; },
      .wifi_names = [wifi_names] { return wifi_names; },
      .ssid = [ssid](const std::string&) { return ssid; },
  };
}

// A centre network start that finds no interface, no firewall tool and no responder.
inline mdns::Platform offline_platform() {
  return {
      .interfaces = fixed_interfaces({}),
      .firewall = {.run =
                       [](std::span<const std::string>) {
                         return std::optional<platform::CommandOutput>();
                       }},
      .start_responder = []() -> std::unique_ptr<platform::Responder> {
        throw Error("no responder in tests");
      },
  };
}

}  // namespace zelto::testing

#pragma once
// The fake online service (tests/e2e/fake-cloud, Node with graphql-js) as a test fixture: a
// child process on 127.0.0.1 with a system-chosen port, ended when the fixture goes. Its
// control API seeds accounts and reports every request it found wrong.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cannot_run.h"

namespace zelto::testing {

inline constexpr const char* kFakeCloudMissing =
    "node or the fake service's packages are not installed (npm ci --prefix tests/e2e)";

class FakeCloud {
 public:
  // Nothing when node or the fake's packages are not installed.
  static std::optional<FakeCloud> start();
  FakeCloud(FakeCloud&& other) noexcept;
  FakeCloud& operator=(FakeCloud&&) = delete;
  ~FakeCloud();

  std::string graphql_url() const;
  nlohmann::json control_get(const std::string& what) const;
  nlohmann::json control_post(const std::string& what, const nlohmann::json& body) const;

 private:
  FakeCloud(pid_t pid, int stdin_fd, std::uint16_t port) : pid_(pid), stdin_fd_(stdin_fd), port_(port) {}
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zelto::testing

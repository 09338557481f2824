#pragma once
// Window services for headless tests: records what the commands asked for.

#include <mutex>
#include <string>
#include <vector>

#include "window_services.h"

namespace zelto::testing {

class WindowStub final : public shell::WindowServices {
 public:
  boost::asio::awaitable<void> open_link(std::string url) override {
    std::lock_guard lock(mutex);
    opened.push_back(std::move(url));
    co_return;
  }
  boost::asio::awaitable<std::optional<std::filesystem::path>> save_dialog(std::string) override {
    co_return std::nullopt;
  }
  boost::asio::awaitable<void> print_window() override { co_return; }
  boost::asio::awaitable<std::optional<shell::UpdateOffer>> check_update() override {
    co_return std::nullopt;
  }
  boost::asio::awaitable<void> install_update(shell::UpdateOffer) override { co_return; }

  std::mutex mutex;
  std::vector<std::string> opened;
};

}  // namespace zelto::testing

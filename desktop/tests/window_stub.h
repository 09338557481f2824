/*
 * A command's coroutine may run on another thread than the test, so each override takes the one
 * mutex before touching the fields. None of them awaits anything, so the lock is never held across
 * a suspension.
 */
#pragma once
// Window services for headless tests: answers as the test sets them, records what was asked.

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
  boost::asio::awaitable<std::optional<std::filesystem::path>> save_dialog(
      std::string suggested_name) override {
    std::lock_guard lock(mutex);
    proposed.push_back(std::move(suggested_name));
    // Returns a copy, so the same choice answers every later dialog until the test changes it; an
    // empty value means the user cancelled.
    co_return chosen;
  }
  boost::asio::awaitable<bool> print_window() override {
    std::lock_guard lock(mutex);
    ++prints;
    co_return printed;
  }
  boost::asio::awaitable<std::optional<shell::UpdateOffer>> check_update() override {
    std::lock_guard lock(mutex);
    co_return offer;
  }
  boost::asio::awaitable<void> install_update(shell::UpdateOffer update) override {
    std::lock_guard lock(mutex);
    // Only the version is kept, and nothing is downloaded or replaced.
    installed.push_back(update.version);
    co_return;
  }

  std::mutex mutex;
  std::optional<std::filesystem::path> chosen;
  std::optional<shell::UpdateOffer> offer;
  bool printed = false;
  std::vector<std::string> opened;
  std::vector<std::string> proposed;
  std::vector<std::string> installed;
  int prints = 0;
};

}  // namespace zelto::testing

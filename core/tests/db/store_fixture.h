#pragma once
// Test scaffolding that stacks: a temporary folder, a runtime, then a migrated store in it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "db/mod.h"
#include "platform/temp_folder.h"
#include "util/async.h"

namespace zelto::testing {

// Older tests name the temporary folder this way.
using TempDir = TempFolder;

// Polls `condition` until it holds or a generous limit passes; true when it held.
template <class Condition>
bool wait_for(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class StoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  util::Runtime runtime;
  db::Db db = db::open_store(dir.file("zelto.db"), runtime.blocking());

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return runtime.run_sync(std::move(task));
  }
};

}  // namespace zelto::testing

/*
 * Both classes undo in their destructor what they changed, so the clean-up also happens when a
 * failed assertion leaves a test early. Neither can be copied, since a copy would undo the same
 * change a second time.
 */
#pragma once
// Test helpers: a fresh temporary folder removed afterwards, and environment variables set for
// one test and restored after it.

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace zelto::testing {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the six X characters in place, hence the writable string.
    std::string name = (std::filesystem::temp_directory_path() / "zelto-test-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = name;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    // A test may have taken permissions away from the folder, which would stop remove_all from
    // emptying it. Errors are dropped, as a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    remember(name);
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  void remember(const std::string& name) {
    // Only the first change of a name is remembered; saving again would replace the original value
    // with one set by the test.
    if (saved_.count(name)) return;
    const char* current = ::getenv(name.c_str());
    saved_[name] = current ? std::optional<std::string>(current) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace zelto::testing

/*
 * Exercises the file-backed credential store on a real folder tree, where each secret is a file
 * named after its account under root/service/credentials. The fixture hands each test a root that
 * does not exist yet, so writing has to create the folders. The tests cover contents, permission
 * bits, refused names and the difference between an absent entry, which reads as nothing, and a
 * broken one, which throws. The last test checks separately how the default root is chosen from
 * the environment.
 */
#include "platform/credential_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/temp_folder.h"
#include "util/error.h"

namespace zelto::platform {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kService = "com.kestrova.zelto.desktop";

// Uses lstat, so a symbolic link would report its own mode and not that of its target. The mask
// keeps the nine permission bits and drops the file type.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

class FileCredentialStoreTest : public ::testing::Test {
 protected:
  // Members are initialised in this order, and each of the later ones is built from an earlier
  // one, so the order must stay.
  zelto::testing::TempFolder temp;
  fs::path root = temp.path() / "config";
  fs::path folder = root / std::string(kService) / "credentials";
  FileCredentialStore store{root};
};

TEST_F(FileCredentialStoreTest, WritesPrivateFilesAndReadsThemBack) {
  EXPECT_EQ(store.read(kService, "device-key"), std::nullopt);

  store.write(kService, "device-key", "first");
  store.write(kService, "device-key", "second secret");
  store.write(kService, "data-key", "other");

  EXPECT_EQ(store.read(kService, "device-key"), "second secret");
  EXPECT_EQ(store.read(kService, "data-key"), "other");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "device-key"), 0600u);
  EXPECT_EQ(mode_of(folder / "data-key"), 0600u);
  // No temporary files are left behind.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 2u);
}

TEST_F(FileCredentialStoreTest, TightensALooseFolder) {
  fs::create_directories(folder);
  // These bits make 0744, which lets group and others list the folder until the write narrows it
  // to 0700.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  store.write(kService, "data-key", "x");
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST_F(FileCredentialStoreTest, NamesCannotLeaveTheFolder) {
  struct Case {
    std::string service;
    std::string account;
  };
  // The name with a NUL inside needs its length of 3 spelled out, or the string would end after
  // "a".
  const Case cases[] = {
      {std::string(kService), ""},
      {std::string(kService), "../device-key"},
      {std::string(kService), "a/b"},
      {std::string(kService), ".."},
      {std::string(kService), ".hidden"},
      {std::string(kService), "a.b"},
      {std::string(kService), "a\\b"},
      {std::string(kService), std::string("a\0b", 3)},
      {"", "device-key"},
      {"..", "device-key"},
      {".", "device-key"},
      {"a/b", "device-key"},
      {"a..b", "device-key"},
      {".config", "device-key"},
      {"com.kestrova.", "device-key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service + " / " + c.account);
    EXPECT_THROW(store.open_entry(c.service, c.account), Error);
    EXPECT_THROW(store.read(c.service, c.account), Error);
    EXPECT_THROW(store.write(c.service, c.account, "secret"), Error);
  }
  // Names are refused before anything is created: after all the attempts not even the root exists.
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(FileCredentialStoreTest, ReadFailuresOtherThanAbsenceAreErrors) {
  fs::create_directories(folder / "device-key");  // a folder where the file should be
  EXPECT_THROW(store.read(kService, "device-key"), Error);

  std::ofstream(temp.path() / "elsewhere") << "planted";
  // The link leads to a readable file, so a read that followed it would return "planted" where an
  // error is expected.
  fs::create_symlink(temp.path() / "elsewhere", folder / "data-key");
  EXPECT_THROW(store.read(kService, "data-key"), Error);
}

TEST(DefaultConfigRoot, FollowsXdgThenHome) {
  zelto::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", "/xdg/config");
  env.set("HOME", "/home/learner");
  EXPECT_EQ(default_config_root(), fs::path("/xdg/config"));
  // A relative path is passed over just as an unset variable is, and HOME decides.
  env.set("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(default_config_root(), fs::path("/home/learner/.config"));
  env.set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(default_config_root(), fs::path("/home/learner/.config"));
}

}  // namespace
}  // namespace zelto::platform

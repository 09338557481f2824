/*
 * Keeps each secret in a file of its own, at root, service, "credentials", account. Both reading
 * and writing check the two names before building a path from them. Reading treats a missing file
 * as no entry and throws on other failures. Writing fills a temporary file in the same folder,
 * flushes it and renames it over the entry, so a reader finds either the old secret or the new
 * one, never half of one. The default root is taken from the environment, then from the user
 * database.
 */
#include "platform/credential_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/unique_fd.h"
#include "util/error.h"

namespace zelto::platform {
namespace {

constexpr std::string_view kCredentialsFolder = "credentials";
// Entries hold short secrets; anything bigger is not ours.
constexpr off_t kMaxSecretBytes = off_t{64} * 1024;

[[noreturn]] void throw_system(std::string step, int err) {
  // The error number comes in as an argument, so callers read errno before anything else can
  // change it.
  throw Error({std::move(step), std::strerror(err)}, nullptr);
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Names become path components, so only a plain set of characters is let through: no separators,
// and no dots in account names at all (nothing like "." or ".."). A service name may hold dots
// between words, as reverse-domain identifiers do.
void check_service(std::string_view service) {
  // The first character must be a name character, which also keeps service[i - 1] below in range:
  // a dot is never at index 0. "a.b" passes, while ".a", "a." and "a..b" are refused.
  bool ok = !service.empty() && service.size() <= 200 && is_name_char(service.front()) &&
            is_name_char(service.back());
  for (std::size_t i = 0; ok && i < service.size(); ++i) {
    const char c = service[i];
    ok = is_name_char(c) || (c == '.' && service[i - 1] != '.');
  }
  if (!ok) throw Error("invalid credential service name");
}

void check_account(std::string_view account) {
  bool ok = !account.empty() && account.size() <= 128;
  for (const char c : account) ok = ok && is_name_char(c);
  if (!ok) throw Error("invalid credential entry name");
}

// Makes `dir` if missing and makes sure it is a real folder (not a link) that only the user can
// enter.
void ensure_private_folder(const std::filesystem::path& dir) {
  // An existing entry of whatever type is accepted here; the lstat below decides whether it will
  // do.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw_system("create the credentials folder", errno);
  // lstat looks at a link itself, not its target, so a link to a folder fails the folder test.
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) throw_system("inspect the credentials folder", errno);
  if (!S_ISDIR(info.st_mode)) throw Error("the credentials folder is not a folder");
  // mkdir's mode is narrowed by the umask and an older folder may have other permissions, so the
  // mode is corrected when it differs.
  if ((info.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    throw_system("protect the credentials folder", errno);
  }
}

void write_all(int fd, std::string_view data) {
  // write may take only part of the data: if it takes 4 of 10 bytes, the next round starts at the
  // fifth.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_system("write the credential file", errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Removes the temporary file unless it was renamed into place.
struct TempFile {
  std::string path;
  bool placed = false;
  // Runs on every exit from write(), so a throw at a later step leaves no temporary file behind.
  ~TempFile() {
    if (!placed) ::unlink(path.c_str());
  }
};

}  // namespace

FileCredentialStore::FileCredentialStore(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path FileCredentialStore::folder(std::string_view service) const {
  return root_ / std::string(service) / std::string(kCredentialsFolder);
}

// Opens nothing: it only checks the names and throws if either is unfit.
void FileCredentialStore::open_entry(std::string_view service, std::string_view account) const {
  check_service(service);
  check_account(account);
}

std::optional<std::string> FileCredentialStore::read(std::string_view service,
                                                     std::string_view account) const {
  open_entry(service, account);
  const auto path = folder(service) / std::string(account);
  // O_NOFOLLOW makes the open fail when the entry is a link, which is then thrown as an error and
  // not reported as missing.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    // A missing service or credentials folder gives the same code, so a store never written to
    // reads as empty.
    if (errno == ENOENT) return std::nullopt;
    throw_system("open the credential file", errno);
  }
  // Inspecting the open descriptor ties the checks to the very file that is read, even if the path
  // is replaced meanwhile.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw_system("inspect the credential file", errno);
  if (!S_ISREG(info.st_mode)) throw Error("the credential file is not a regular file");
  if (info.st_size > kMaxSecretBytes) throw Error("the credential file is too large");

  std::string secret;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_system("read the credential file", errno);
    }
    if (n == 0) break;
    secret.append(buffer, static_cast<std::size_t>(n));
    // Checked again because the file can grow after its size was taken.
    if (secret.size() > static_cast<std::size_t>(kMaxSecretBytes))
      throw Error("the credential file is too large");
  }
  ::explicit_bzero(buffer, sizeof buffer);
  return secret;
}

void FileCredentialStore::write(std::string_view service, std::string_view account,
                                std::string_view secret) {
  open_entry(service, account);
  std::error_code ec;
  std::filesystem::create_directories(root_, ec);
  if (ec) throw Error({"create the configuration folder", ec.message()}, nullptr);
  const auto service_dir = root_ / std::string(service);
  if (::mkdir(service_dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw_system("create the credentials folder", errno);
  }
  const auto dir = folder(service);
  ensure_private_folder(dir);

  // Account names cannot contain dots, so this name never matches an entry.
  TempFile temp{(dir / ("." + std::string(account) + ".XXXXXX")).string()};
  // mkostemp writes the chosen letters over the X's, so it needs a writable, null-terminated copy;
  // the result is copied back for the rename and the cleanup.
  std::vector<char> name(temp.path.begin(), temp.path.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) {
    temp.placed = true;  // nothing was made, so nothing to remove
    throw_system("create the credential file", errno);
  }
  temp.path.assign(name.data());
  if (::fchmod(fd.get(), 0600) != 0) throw_system("protect the credential file", errno);
  write_all(fd.get(), secret);
  // The contents must reach the disk before the rename, or a crash could leave the entry's name on
  // an empty or partial file.
  if (::fsync(fd.get()) != 0) throw_system("flush the credential file", errno);
  // Closed by hand because a destructor could not report a failure, and the old entry is still
  // untouched here.
  if (!fd.close()) throw_system("close the credential file", errno);

  const auto target = dir / std::string(account);
  if (::rename(temp.path.c_str(), target.c_str()) != 0)
    throw_system("replace the credential file", errno);
  // The temporary name no longer exists, so the destructor has nothing to remove.
  temp.placed = true;

  // The rename is durable only once the folder itself is flushed.
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failure here throws although the new secret is already in place.
  if (!dir_fd || ::fsync(dir_fd.get()) != 0) throw_system("flush the credentials folder", errno);
}

std::filesystem::path default_config_root() {
  // A relative or empty value is ignored and the next source is tried.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / ".config";
  // The strings of the found entry live in this buffer, so it has to outlast the use of pw_dir.
  std::vector<char> buffer(std::size_t{16} * 1024);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir) / ".config";
  }
  throw Error("find the home folder");
}

}  // namespace zelto::platform

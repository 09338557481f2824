#pragma once
// The operating system's store of small secrets, behind a narrow interface so another platform's
// store can take the Linux file store's place. An entry is named by (service, account).
// Thread contract: one store object may be used from one thread at a time; separate objects on
// the same folder are safe together (writes replace entries atomically).
// Lifetime: a store holds only its folder path; it keeps nothing open between calls.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Checks that (service, account) can name an entry of this store. Throws Error when not.
  virtual void open_entry(std::string_view service, std::string_view account) const = 0;
  // The entry's secret text; nothing when the entry does not exist. Throws Error on any other
  // failure.
  virtual std::optional<std::string> read(std::string_view service,
                                          std::string_view account) const = 0;
  // Creates or replaces the entry's secret. Throws Error on failure.
  virtual void write(std::string_view service, std::string_view account,
                     std::string_view secret) = 0;
};

// Entries as files under {root}/{service}/credentials/{account}: the folder private to the user
// (0700), each file 0600, written to a temporary file, flushed and renamed over the entry so a
// crash leaves either the old secret or the new one.
class FileCredentialStore final : public CredentialStore {
 public:
  // `root` is the user's configuration folder; see default_config_root().
  explicit FileCredentialStore(std::filesystem::path root);

  void open_entry(std::string_view service, std::string_view account) const override;
  std::optional<std::string> read(std::string_view service,
                                  std::string_view account) const override;
  void write(std::string_view service, std::string_view account, std::string_view secret) override;

 private:
  std::filesystem::path folder(std::string_view service) const;

  std::filesystem::path root_;
};

// $XDG_CONFIG_HOME when it is an absolute path, else the home folder's ".config". Throws Error
// when no home folder is known.
std::filesystem::path default_config_root();

}  // namespace zelto::platform

#pragma once
// The self-update service's reading side: the release manifest, the choice of this platform's
// entry, the version comparison and the download with its minisign check.
// Thread contract: stateless; the fetches block, so callers run them on the blocking pool.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "window_services.h"

namespace zelto::shell {

struct UpdaterSettings {
  std::string endpoint;    // the release manifest, https
  std::string public_key;  // Base64 of the minisign public-key file
};

// The settings compiled into this build. Throws Error "Updates are not set up in this build."
// when the build carries no release key.
UpdaterSettings updater_settings();

// The manifest's release for `platform` when it is newer than `running`; nothing otherwise, also
// when the release has no entry for the platform (nothing to install here). Throws Error when
// the manifest or the platform's entry cannot be read, or the entry names no .deb.
std::optional<UpdateOffer> offer_from_manifest(std::string_view manifest, std::string_view platform,
                                               std::string_view running);

// Whether version text `a` is newer than `b` (major.minor.patch, an optional leading "v";
// a pre-release counts as older than its release).
bool newer_version(std::string_view a, std::string_view b);

// GETs an https address (redirects not followed, TLS verified) and returns the body of a 200
// answer. Throws Error otherwise.
std::string fetch_https(const std::string& url);

// Fetches the manifest and answers this platform's newer release, if any.
std::optional<UpdateOffer> check_for_update(const UpdaterSettings& settings,
                                            std::string_view running);

// Downloads the offer's package (the release's .deb) and verifies it against its signature with the
// release key; the verified bytes. Throws Error when either step fails.
std::string download_verified(const UpdaterSettings& settings, const UpdateOffer& offer);

// Checks, before anything is downloaded, that this user may write the program's folder (a file
// is created there and removed). Throws Error naming the folder otherwise.
void check_install_folder(const std::filesystem::path& program);

// Puts the new build `executable` in place of the program at `program` (written beside it, then
// renamed over it, so a failure leaves the old program). Throws Error with the system's reason.
void replace_program(const std::string& executable, const std::filesystem::path& program);

}  // namespace zelto::shell

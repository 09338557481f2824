/*
 * Finds a newer release, downloads its package and swaps the program file. check_for_update
 * fetches the manifest and turns it into an offer; download_verified fetches the package that
 * offer names and returns the bytes only once their signature holds. Manifest and package share
 * fetch_https, and so its size and time limits. check_install_folder and replace_program serve the
 * in-place install, the first as a trial of the write access the second needs.
 */
#include "updater.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "config.h"
#include "minisign.h"
#include "util/error.h"

namespace zelto::shell {

namespace {

// Five minutes for the whole transfer, and a long because curl_easy_setopt reads that type from
// its variadic arguments.
constexpr long kFetchTimeoutMs = 300'000;
// A release package is well under this; anything larger is refused rather than buffered.
constexpr std::size_t kMaxDownload = 512u * 1024 * 1024;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// libcurl hands over the body piece by piece. Returning fewer bytes than were given makes it abort
// the transfer, which fetch_https reports as a failed download, so the body never grows past
// kMaxDownload.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* sink) {
  auto& out = *static_cast<std::string*>(sink);
  if (out.size() + size * count > kMaxDownload) return 0;
  out.append(data, size * count);
  return size * count;
}

struct Version {
  std::array<long, 3> parts{};
  bool prerelease = false;
};

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  Version v;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < 3; ++i) {
    const auto [next, error] = std::from_chars(at, end, v.parts[i]);
    if (error != std::errc()) return std::nullopt;
    at = next;
    if (i < 2) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
  }
  if (at != end) {
    if (*at != '-' && *at != '+') return std::nullopt;
    v.prerelease = *at == '-';
  }
  return v;
}

}  // namespace

UpdaterSettings updater_settings() {
  UpdaterSettings settings{ZELTO_UPDATE_ENDPOINT, ZELTO_UPDATE_PUBKEY};
  if (settings.public_key.empty()) throw Error("Updates are not set up in this build.");
  return settings;
}

bool newer_version(std::string_view a, std::string_view b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  if (!x || !y) throw Error("not a version: " + std::string(x ? b : a));
  // Arrays compare from the left and as numbers, so 1.10.0 is newer than 1.9.0.
  if (x->parts != y->parts) return x->parts > y->parts;
  // With equal numbers, only a release against a pre-release is newer; two pre-releases of 1.4.2
  // are not ordered by their suffixes.
  return !x->prerelease && y->prerelease;
}

std::optional<UpdateOffer> offer_from_manifest(std::string_view manifest, std::string_view platform,
                                               std::string_view running) {
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so gets the
  // same error as a wrong shape.
  const auto doc = nlohmann::json::parse(manifest, nullptr, false);
  if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_string())
    throw Error("the release manifest cannot be read");
  const auto version = doc["version"].get<std::string>();
  // Tested before the platforms are read, so a manifest without a newer release ends here whatever
  // the rest of it holds.
  if (!newer_version(version, running)) return std::nullopt;
  const auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object())
    throw Error("the release manifest cannot be read");
  if (!platforms->contains(platform)) return std::nullopt;
  const auto& entry = (*platforms)[std::string(platform)];
  // is_object must come first because value() throws on other types. A missing key yields null,
  // which fails is_string like a wrong type does.
  if (!entry.is_object() || !entry.value("url", nlohmann::json()).is_string() ||
      !entry.value("signature", nlohmann::json()).is_string())
    throw Error("the release manifest's entry for " + std::string(platform) + " cannot be read");
  UpdateOffer offer;
  offer.version = version;
  if (const auto notes = doc.find("notes"); notes != doc.end() && notes->is_string())
    offer.notes = notes->get<std::string>();
  offer.url = entry["url"].get<std::string>();
  offer.signature = entry["signature"].get<std::string>();
  // Both installs read the release's Debian package: apt installs it, the in-place update takes
  // the program out of it.
  if (!offer.url.ends_with(".deb"))
    throw Error("the release manifest's entry for " + std::string(platform) +
                " names no Debian package: " + offer.url);
  return offer;
}

std::string fetch_https(const std::string& url) {
  if (url.rfind("https://", 0) != 0) throw Error("update addresses must use https: " + url);
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw Error("the HTTP client failed to start");
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which is needed when transfers run on
  // several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // A redirect therefore comes back as its own 3xx answer and fails the status test below.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kFetchTimeoutMs);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  const auto result = curl_easy_perform(curl.get());
  // CURLE_OK says only that the transfer completed; a 404 page gets this far too, hence the
  // separate status test.
  if (result != CURLE_OK)
    throw Error("update download failed: " + std::string(curl_easy_strerror(result)));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) throw Error("update download failed: HTTP " + std::to_string(status));
  return body;
}

std::optional<UpdateOffer> check_for_update(const UpdaterSettings& settings,
                                            std::string_view running) {
  return offer_from_manifest(fetch_https(settings.endpoint), kUpdatePlatform, running);
}

std::string download_verified(const UpdaterSettings& settings, const UpdateOffer& offer) {
  auto package = fetch_https(offer.url);
  // The check runs on the very bytes that are returned, and a mismatch throws, so callers never
  // receive an unverified package.
  verify_minisign(package, base64_decode(offer.signature, "the update signature"),
                  base64_decode(settings.public_key, "the update public key"));
  return package;
}

// Creating a file tests the right that matters: renaming over the program needs write access to
// its folder, not to the program file.
void check_install_folder(const std::filesystem::path& program) {
  const auto folder = program.parent_path();
  std::string probe = (folder / ".zelto-desktop-update-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    throw Error("The update cannot be installed: this user cannot write to " + folder.string() +
                " (" + std::strerror(errno) + "). Install it as the user who installed Zelto.");
  }
  ::close(fd);
  ::unlink(probe.c_str());
}

void replace_program(const std::string& executable, const std::filesystem::path& program) {
  std::error_code error;
  // Beside the program, because a rename cannot cross file systems. "/home/a/zelto" is written as
  // "/home/a/zelto.update" first.
  const auto temp = program.string() + ".update";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(executable.data(), static_cast<std::streamsize>(executable.size()));
    out.flush();
    if (!out) throw Error("install the update: cannot write " + temp);
  }
  // The mode is set before the rename, so the program's path never holds a file that cannot be
  // executed. If this fails, the rename is skipped and the error is handled below.
  std::filesystem::permissions(temp, std::filesystem::perms(0755), error);
  if (!error) std::filesystem::rename(temp, program, error);
  if (error) {
    // A separate code, so that the clean-up does not overwrite the reason about to be thrown.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw Error("install the update: " + error.message());
  }
}

}  // namespace zelto::shell

#pragma once
// The desktop's pack commands: the pack list (optionally refreshed from the online catalogue),
// downloading a pack with its pictures, and removing a pack's questions.
// Thread contract: any runtime task; store writes go through the single writer, service
// requests and picture fetches run on the store's blocking pool, one picture at a time. Two
// downloads of one pack may overlap; the later transaction wins. The App must outlive the await.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/record.h"
#include "cloud/http.h"
#include "cloud/records.h"
#include "crypto.h"
#include "db/repo_packs.h"
#include "packs/content.h"
#include "packs/packs.h"

namespace zelto::shell {

// The distinct picture addresses that begin with "http", in order of first appearance.
std::vector<std::string> pack_image_urls(const std::vector<packs::OpenQuestion>& questions);

}  // namespace zelto::shell

namespace zelto::commands {

namespace asio = boost::asio;

inline constexpr std::chrono::seconds kPictureTimeout{20};
inline constexpr std::size_t kMaxPictureBytes = 5'242'880;

// The store's form of a pack answer: each question's body sealed with `pack_key`, the key itself
// sealed with `data_key`. Throws "unknown exam kind {exam}" for a kind other than the three.
repo::PackContents pack_contents(const cloud::PackDto& pack, const crypto::Key& pack_key,
                                 const crypto::Key& data_key, std::string downloaded_at);

// Fetches each address whose file is not yet in `pictures_dir`, one after another, logging each
// failure; returns how many files were written. Blocks; never throws.
std::size_t fetch_pictures(const std::filesystem::path& pictures_dir,
                           const std::vector<std::string>& urls,
                           const cloud::HttpSettings& settings);

// The pack list; with `refresh`, first the online catalogue when signed in (a failed request is
// dropped).
asio::awaitable<std::vector<packs::PackEntry>> list_packs(App& app, bool refresh);
// The downloaded pack's entry. Throws "NEEDS_PASSWORD", the request's error, "unknown exam kind
// {exam}", the store's error or "pack vanished"; picture failures are only logged.
// `picture_settings` is the picture client's (20 s in the product; shorter in tests).
asio::awaitable<packs::PackEntry> download_pack_with(App& app, std::string pack_id,
                                                     cloud::HttpSettings picture_settings);
// The command: download_pack_with the product's picture client.
asio::awaitable<packs::PackEntry> download_pack(App& app, std::string pack_id);
// The row stays, listed as not downloaded, and the picture files stay.
asio::awaitable<void> remove_pack(App& app, std::string pack_id);

}  // namespace zelto::commands

#pragma once
// The learner API's read-only information handlers: health, the learner's profile, the
// catalogue of what can be practised here; and the catalogue builder the desktop shares.
// Thread contract: handlers run on any task and read through the store's read pool; the
// catalogue functions are pure.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/record.h"
#include "db/repo_packs.h"
#include "server/reply.h"
#include "server/request.h"

namespace zelto::server {

namespace asio = boost::asio;

// The year of the predicted exam that the exam kind "ai" stands for.
inline constexpr std::string_view kAiExamYear = "2027";

// GET "/api/health": {centreName, mode, ok, serverTime, version}; never fails.
asio::awaitable<Reply> get_health(App& app, Request& request);
// GET "/api/me" (signed-in learner): {centreName, recent (10 newest results), seat}.
asio::awaitable<Reply> get_me(App& app, Request& request);
// GET "/api/catalogue" (signed-in learner): {aiExamYear, subjects, years}.
asio::awaitable<Reply> get_catalogue(App& app, Request& request);

// Per exam: subject names (ascending) and year texts (descending), from the downloaded packs.
struct Catalogue {
  std::map<std::string, std::vector<std::string>> subjects;
  std::map<std::string, std::vector<std::string>> years;
};
Catalogue build_catalogue(const std::vector<repo::PackRow>& packs);
// {aiExamYear, subjects: {exam: [names]}, years: {exam: [years]}}, keys in byte order.
nlohmann::json catalogue_json(const Catalogue& catalogue);

// The signed 64-bit numbers of the pieces of `years` split at " to " (pieces trimmed; pieces
// that do not read are left out), in order.
std::vector<std::int64_t> split_year_range(std::string_view years);

}  // namespace zelto::server

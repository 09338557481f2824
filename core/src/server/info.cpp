/*
 * Turns store reads into JSON replies. The health reply treats a failed read as a missing value,
 * while the profile and catalogue replies turn one into an internal error. The catalogue runs in
 * three steps: pack rows are listed, build_catalogue groups them by exam and expands their year
 * ranges through split_year_range, and catalogue_json shapes the result. No state is kept between
 * requests.
 */
#include "server/info.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>

#include "cloud/records.h"
#include "db/repo.h"
#include "exam/history.h"
#include "server/errors.h"
#include "server/guards.h"
#include "util/json.h"
#include "util/text.h"
#include "util/time.h"

namespace zelto::server {
namespace {

// A range wider than this is cut short: no real exam spans more, and an absurd stored range
// must not make every catalogue request build millions of texts.
constexpr std::int64_t kMaxYearsPerPack = 1000;

// Accepts one optional sign and then digits only. The plus is removed by hand because
// std::from_chars does not take one, so "+5" gives 5 while "+-5" gives nothing. A number beyond 64
// bits also gives nothing.
std::optional<std::int64_t> read_integer(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  const auto digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A store read whose failure counts as no value.
template <class T>
asio::awaitable<std::optional<T>> or_nothing(asio::awaitable<std::optional<T>> read) {
  try {
    // The awaitable starts running only when awaited, so an exception of the read surfaces inside
    // this try.
    co_return co_await std::move(read);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace

std::vector<std::int64_t> split_year_range(std::string_view years) {
  constexpr std::string_view kSeparator = " to ";
  std::vector<std::int64_t> numbers;
  while (true) {
    const auto at = years.find(kSeparator);
    // After the last separator `at` is npos and substr takes the whole rest, so "2010 to 2012"
    // gives 2010 and 2012, and a text without a separator is one piece.
    if (auto number = read_integer(util::trim(years.substr(0, at)))) numbers.push_back(*number);
    if (at == std::string_view::npos) break;
    years.remove_prefix(at + kSeparator.size());
  }
  return numbers;
}

Catalogue build_catalogue(const std::vector<repo::PackRow>& packs) {
  Catalogue catalogue;
  for (const auto& pack : packs) {
    if (!pack.downloaded_at) continue;
    catalogue.subjects[pack.exam].push_back(pack.subject);
    const auto range = split_year_range(pack.years);
    // The subject is already listed by now; a pack whose range does not give exactly two numbers,
    // such as "2015" alone, just adds no years.
    if (range.size() != 2) continue;
    auto& years = catalogue.years[pack.exam];
    const auto [first, last] = std::pair(range[0], range[1]);
    for (std::int64_t k = 0; first <= last && k < kMaxYearsPerPack; ++k) {
      auto text = std::to_string(first + k);
      if (std::find(years.begin(), years.end(), text) == years.end()) years.push_back(text);
      // Stopping on equality keeps `first + k` from ever passing `last`, so the sum cannot
      // overflow even at the top of the 64-bit range. A reversed range adds nothing.
      if (first + k == last) break;
    }
  }
  for (auto& [exam, names] : catalogue.subjects) std::sort(names.begin(), names.end());
  // Sorting through reverse iterators gives descending order. It compares texts, which matches
  // numeric order for years of equal length.
  for (auto& [exam, years] : catalogue.years) std::sort(years.rbegin(), years.rend());
  return catalogue;
}

nlohmann::json catalogue_json(const Catalogue& catalogue) {
  nlohmann::json body;
  body["aiExamYear"] = kAiExamYear;
  // Set as empty objects first, so an empty catalogue gives {} for both keys and not null.
  body["subjects"] = nlohmann::json::object();
  body["years"] = nlohmann::json::object();
  for (const auto& [exam, names] : catalogue.subjects) body["subjects"][exam] = names;
  for (const auto& [exam, years] : catalogue.years) body["years"][exam] = years;
  return body;
}

asio::awaitable<Reply> get_health(App& app, Request&) {
  const auto centre =
      co_await or_nothing(repo::get_json_setting<cloud::CentreStored>(app.db, "centre"));
  const auto mode = co_await or_nothing(repo::get_setting(app.db, "mode"));
  nlohmann::json body;
  body["centreName"] = centre ? nlohmann::json(centre->name) : nlohmann::json(nullptr);
  body["mode"] = mode.value_or("none");
  body["ok"] = true;
  body["serverTime"] = util::offset_time(app.clock.now());
  body["version"] = app.version;
  co_return json_reply(body);
}

asio::awaitable<Reply> get_me(App& app, Request& request) {
  constexpr std::int64_t kRecentResults = 10;
  // Dereferenced without a check: the learner must have been set on the request before this
  // handler runs.
  const auto& learner = *request.learner;
  std::vector<exam::PastResult> recent;
  std::exception_ptr failure;
  try {
    recent = co_await exam::past_results(app, "learn", learner.seat().id, kRecentResults);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) throw internal_error(failure);
  nlohmann::json body;
  // Stays outside the try above because it yields an empty name instead of failing.
  body["centreName"] = co_await centre_name(app);
  body["recent"] = json::to_value(recent);
  body["seat"] = json::to_value(learner.view());
  co_return json_reply(body);
}

asio::awaitable<Reply> get_catalogue(App& app, Request&) {
  std::vector<repo::PackRow> packs;
  std::exception_ptr failure;
  try {
    packs = co_await repo::list_packs(app.db);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) throw internal_error(failure);
  co_return json_reply(catalogue_json(build_catalogue(packs)));
}

}  // namespace zelto::server

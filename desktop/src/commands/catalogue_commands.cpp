/*
 * Lists the stored packs and turns them into catalogue JSON, and reads past exam results up to a
 * fixed limit, so a long history cannot swell the answer.
 */
#include "commands/catalogue_commands.h"

#include "db/repo_packs.h"
#include "server/info.h"

namespace zelto::commands {
namespace {

constexpr std::int64_t kPastResultsLimit = 200;

}  // namespace

asio::awaitable<nlohmann::json> exam_catalogue(App& app) {
  const auto packs = co_await repo::list_packs(app.db);
  co_return server::catalogue_json(server::build_catalogue(packs));
}

asio::awaitable<std::vector<exam::PastResult>> past_results(App& app) {
  co_return co_await exam::past_results(app, "me", std::nullopt, kPastResultsLimit);
}

}  // namespace zelto::commands

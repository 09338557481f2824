#include "commands/catalogue_commands.h"

#include "db/repo_packs.h"
#include "exam_history.h"
#include "server/info.h"
#include "util/json.h"

namespace zelto::commands {
namespace {

constexpr std::int64_t kPastResultsLimit = 200;

}  // namespace

asio::awaitable<std::string> exam_catalogue(App& app) {
  const auto packs = co_await repo::list_packs(app.db);
  co_return json::dump(server::catalogue_json(server::build_catalogue(packs)));
}

asio::awaitable<std::string> past_results(App& app) {
  const auto results = co_await exam::past_results(app, "me", std::nullopt, kPastResultsLimit);
  co_return json::to_text(results);
}

}  // namespace zelto::commands

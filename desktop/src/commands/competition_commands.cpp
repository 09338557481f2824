/*
 * Passes each leaderboard and competition request straight to the competition module and adds no
 * checks, locks or state of its own, so results and failures come back unchanged. Ids and input
 * arrive by value and are moved on, so a waiting command does not depend on its caller's strings.
 */
#include "commands/competition_commands.h"

namespace zelto::commands {

asio::awaitable<std::vector<competition::Leaderboard>> competitions(App& app) {
  co_return co_await competition::list_boards(app);
}

asio::awaitable<competition::Competition> competition_create(App& app,
                                                             competition::NewCompetition input) {
  co_return co_await competition::create(app, std::move(input));
}

asio::awaitable<competition::Competition> competition_start(App& app, std::string id) {
  co_return co_await competition::start(app, std::move(id));
}

asio::awaitable<competition::Competition> competition_end(App& app, std::string id) {
  co_return co_await competition::end(app, std::move(id));
}

asio::awaitable<void> competition_delete(App& app, std::string id) {
  co_await competition::delete_competition(app, std::move(id));
}

asio::awaitable<competition::Leaderboard> competition_board(App& app, std::string id) {
  co_return co_await competition::board_by_id(app, std::move(id));
}

}  // namespace zelto::commands

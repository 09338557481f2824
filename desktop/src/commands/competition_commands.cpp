#include "commands/competition_commands.h"

#include "competition_board.h"
#include "util/json.h"

namespace zelto::commands {

asio::awaitable<std::string> competitions(App& app) {
  co_return json::to_text(co_await competition::list_boards(app));
}

asio::awaitable<std::string> competition_create(App& app, competition::NewCompetition input) {
  co_return competition::write_competition(co_await competition::create(app, std::move(input)));
}

asio::awaitable<std::string> competition_start(App& app, std::string id) {
  co_return competition::write_competition(co_await competition::start(app, std::move(id)));
}

asio::awaitable<std::string> competition_end(App& app, std::string id) {
  co_return competition::write_competition(co_await competition::end(app, std::move(id)));
}

asio::awaitable<std::string> competition_delete(App& app, std::string id) {
  co_await competition::delete_competition(app, std::move(id));
  co_return std::string("null");
}

asio::awaitable<std::string> competition_board(App& app, std::string id) {
  co_return json::to_text(co_await competition::board_by_id(app, std::move(id)));
}

}  // namespace zelto::commands

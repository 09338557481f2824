#pragma once
// The desktop's competition commands: make, start, end, delete and watch a centre's
// competitions through the competition module. Results are JSON texts.
// Thread contract: any runtime task, any number at once; the App must outlive the await.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "app_record.h"
#include "competition.h"

namespace zelto::commands {

namespace asio = boost::asio;

// Every competition's leaderboard, newest first.
asio::awaitable<std::string> competitions(App& app);
asio::awaitable<std::string> competition_create(App& app, competition::NewCompetition input);
asio::awaitable<std::string> competition_start(App& app, std::string id);
asio::awaitable<std::string> competition_end(App& app, std::string id);
// "null".
asio::awaitable<std::string> competition_delete(App& app, std::string id);
asio::awaitable<std::string> competition_board(App& app, std::string id);

}  // namespace zelto::commands

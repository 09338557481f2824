#pragma once
// The desktop's competition commands: make, start, end, delete and watch a centre's
// competitions through the competition module.
// Thread contract: any runtime task, any number at once; the App must outlive the await.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "app/record.h"
#include "competition/competition.h"
#include "competition/board.h"

namespace zelto::commands {

namespace asio = boost::asio;

// Every competition's leaderboard, newest first.
asio::awaitable<std::vector<competition::Leaderboard>> competitions(App& app);
asio::awaitable<competition::Competition> competition_create(App& app,
                                                             competition::NewCompetition input);
asio::awaitable<competition::Competition> competition_start(App& app, std::string id);
asio::awaitable<competition::Competition> competition_end(App& app, std::string id);
asio::awaitable<void> competition_delete(App& app, std::string id);
asio::awaitable<competition::Leaderboard> competition_board(App& app, std::string id);

}  // namespace zelto::commands

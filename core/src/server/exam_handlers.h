#pragma once
// The learner API's exam routes: starting, reading, answering, moving, submitting, the open
// exam, the heartbeat, finished results and competitions. Each decodes nothing itself (the
// router decoded the body and ran the guard), calls the exam engine and encodes its reply.
// Thread contract: handlers run on any server task; the engine takes its own locks.

#include <boost/asio/awaitable.hpp>

#include "app/record.h"
#include "server/reply.h"
#include "server/request.h"

namespace zelto::server {

namespace asio = boost::asio;

// Guard Learner.
asio::awaitable<Reply> post_session(App& app, Request& request);         // StartReq
asio::awaitable<Reply> get_current_session(App& app, Request& request);  // view or null
asio::awaitable<Reply> post_heartbeat(App& app, Request& request);
asio::awaitable<Reply> get_results(App& app, Request& request);
asio::awaitable<Reply> get_competitions(App& app, Request& request);
asio::awaitable<Reply> post_competition_start(App& app, Request& request);  // path :id

// Guard OwnSession on the path's :id.
asio::awaitable<Reply> get_session(App& app, Request& request);
asio::awaitable<Reply> get_question(App& app, Request& request);  // path :qid
asio::awaitable<Reply> post_answer(App& app, Request& request);   // AnswerReq
asio::awaitable<Reply> post_goto(App& app, Request& request);     // GotoReq
asio::awaitable<Reply> post_submit(App& app, Request& request);
asio::awaitable<Reply> get_result(App& app, Request& request);

}  // namespace zelto::server

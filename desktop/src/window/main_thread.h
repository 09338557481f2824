#pragma once
// Running work on the window's (GTK main) thread from runtime tasks.
// Thread contract: on_main may be called from any thread; `fn` runs later on the main thread.

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <type_traits>

#include "util/async.h"

namespace zelto::window {

void on_main(std::function<void()> fn);

// Runs `fn` on the main thread and resumes the awaiting task with its result or exception.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> await_on_main(F fn) {
  using R = std::invoke_result_t<F&>;
  auto reply = util::make_reply<R>();
  auto sender = std::make_shared<util::ReplySender<R>>(std::move(reply.first));
  auto work = [fn = std::move(fn), sender]() mutable { sender->fulfil(fn); };
  on_main(std::move(work));
  co_return co_await reply.second.receive();
}

}  // namespace zelto::window

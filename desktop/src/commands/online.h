#pragma once
// Shared steps of the commands that talk to the online service: one operation on a client made
// for it (run on the store's blocking pool), the message alone of a failure, and the status the
// desktop answers with.
// Thread contract: callable from any runtime task; the App must outlive every await.

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "app/app.h"
#include "app/record.h"
#include "cloud/cloud.h"
#include "util/async.h"

namespace zelto::commands {

namespace asio = boost::asio;

// Runs `operation(client)` with a client for the service address and the token held now.
template <class F>
asio::awaitable<std::invoke_result_t<F&, const cloud::CloudClient&>> with_cloud(App& app,
                                                                                F operation) {
  auto client = co_await app::cloud_client(app);
  auto run = [client = std::move(client), operation = std::move(operation)]() mutable {
    return operation(client);
  };
  if constexpr (std::is_void_v<std::invoke_result_t<F&, const cloud::CloudClient&>>) {
    co_await util::blocking(app.db.blocking, std::move(run));
  } else {
    co_return co_await util::blocking(app.db.blocking, std::move(run));
  }
}

// The failure's own message: an online-service error answer without its code, any other
// error's outer message without its causes.
std::string message_alone(const std::exception_ptr& failure);


}  // namespace zelto::commands

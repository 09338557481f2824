#include "commands/online.h"

#include <optional>

#include "exam.h"
#include "util/error.h"

namespace zelto::commands {

std::string message_alone(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const cloud::CloudError& e) {
    return e.message();
  } catch (const Error& e) {
    if (const auto* answer = e.cause_as<cloud::CloudError>()) return answer->message();
    return e.outer();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

const app::ActiveSessionLookup& desktop_session_lookup() {
  static const app::ActiveSessionLookup lookup =
      [](App& app) -> asio::awaitable<std::optional<exam::SessionView>> {
    co_return co_await exam::active_session(app, "me", std::nullopt);
  };
  return lookup;
}

asio::awaitable<app::AppStatus> current_status(App& app) {
  co_return co_await app::status(app, desktop_session_lookup());
}

}  // namespace zelto::commands

/*
 * Turns a captured exception into display text by rethrowing it and matching its type, with
 * std::exception and the catch-all last so that they do not hide the specific handlers.
 */
#include "commands/online.h"

#include <optional>

#include "exam/exam.h"
#include "util/error.h"

namespace zelto::commands {

std::string message_alone(const std::exception_ptr& failure) {
  try {
    // Rethrowing a null pointer is undefined, so the caller must pass a captured exception.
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

}  // namespace zelto::commands

#pragma once
// The text the desktop front-end receives for a failed command: an online-service error answer
// as "{code}: {message}", any other failure as its outermost message alone.
// Thread contract: stateless; safe from any thread.

#include <exception>
#include <string>

namespace zelto::shell {

std::string error_text(const std::exception_ptr& error);

}  // namespace zelto::shell

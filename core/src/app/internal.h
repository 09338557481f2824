#pragma once
// Internals shared by the sources of module app.
// Thread contract: as app.h.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "app/record.h"

namespace zelto::app::detail {

// This computer's label for the service; the name may come from running a program, so it is
// found on the blocking pool.
boost::asio::awaitable<std::string> computer_label(App& app);

}  // namespace zelto::app::detail

#pragma once
// Internals shared by the sources of module app.
// Thread contract: as app.h.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "app/record.h"

namespace zelto::app::detail {

// This computer's label for the service; the name may come from running a program, so it is
// found on the blocking pool, and a label found less than a minute ago is used again.
boost::asio::awaitable<std::string> computer_label(App& app);

}  // namespace zelto::app::detail

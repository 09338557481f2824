#pragma once
// The learner API's route table, in registration order. A route's handler is declared by the
// module that owns it.
// Thread contract: constant data.

#include <span>

#include "server/router.h"

namespace zelto::server {

std::span<const Route> learner_routes();

}  // namespace zelto::server

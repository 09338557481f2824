#include "server/routes.h"

#include "server/info.h"

namespace zelto::server {
namespace {

using http::verb;

const Route kRoutes[] = {
    {verb::get, "/api/health", get_health, Guard::None},
    {verb::get, "/api/me", get_me, Guard::Learner},
    {verb::get, "/api/catalogue", get_catalogue, Guard::Learner},
};

}  // namespace

std::span<const Route> learner_routes() { return kRoutes; }

}  // namespace zelto::server

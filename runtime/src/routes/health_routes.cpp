#include "routes/routes.h"

#include "server/router.h"
#include "services.h"

namespace qm {

void register_health_routes(Router& api, Services& services)
{
    // The server only listens once the store is open, so any answer means ready.
    api.add("GET", "/health", [](RouteRequest const&) -> Reply<Json> { return Json { { "ok", true } }; });

    api.add("GET", "/runtime/request-token", [&services](RouteRequest const&) -> Reply<Json> {
        return Json { { "token", services.request_token } };
    });
}

}

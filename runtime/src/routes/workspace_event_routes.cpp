/*
 * Opens a reader of its own on the workspace events for each request to "/events" and streams to
 * the client from it.
 */
#include "routes/routes.h"

#include "server/router.h"
#include "services.h"
#include "streams/broadcast_stream.h"
#include "streams/workspace_event_hub.h"

namespace qm {

void register_workspace_event_routes(Router& api, Services& services)
{
    api.add_stream("/events", [&services](RouteRequest const&, httplib::Response& res) {
        send_broadcast_stream(res, services.workspace_events.open_reader());
    });
}

}

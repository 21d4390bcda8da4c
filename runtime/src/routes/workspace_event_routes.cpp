#include "routes/routes.h"

#include "server/router.h"
#include "services.h"
#include "streams/sse.h"
#include "streams/workspace_event_hub.h"

#include <memory>

namespace qm {

void register_workspace_event_routes(Router& api, Services& services)
{
    api.add_raw("GET", "/events", [&services](RouteRequest const&, httplib::Response& res) {
        auto reader = std::make_shared<WorkspaceEventHub::Reader>(services.workspace_events.open_reader());
        send_event_stream(res, [reader](std::chrono::milliseconds timeout) {
            auto batch = reader->next(timeout);
            SseChunk chunk { .ended = batch.ended };
            for (auto const& event : batch.events)
                chunk.text += sse_message(event);
            return chunk;
        });
    });
}

}

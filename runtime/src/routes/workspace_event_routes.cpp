#include "routes/routes.h"

#include "server/router.h"
#include "services.h"
#include "streams/sse.h"
#include "streams/workspace_event_hub.h"

#include <memory>
#include <utility>

namespace qm {

void register_workspace_event_routes(Router& api, Services& services)
{
    api.add_raw("GET", "/events", [&services](RouteRequest const&, httplib::Response& res) {
        auto reader = std::make_shared<WorkspaceEventHub::Reader>(services.workspace_events.open_reader());
        auto opened = std::make_shared<bool>(false);
        send_event_stream(res, [reader, opened](std::chrono::milliseconds timeout) {
            // A first comment tells the client at once that the stream is live.
            if (!std::exchange(*opened, true))
                return SseChunk { .text = ": connected\n\n" };
            auto batch = reader->next(timeout);
            SseChunk chunk { .ended = batch.ended };
            for (auto const& event : batch.events)
                chunk.text += sse_message(event);
            return chunk;
        });
    });
}

}

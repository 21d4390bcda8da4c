/*
 * Turns a hub reader into an event stream: after the greeting, each call of the source waits for
 * one batch and joins its events into one chunk.
 */
#include "streams/broadcast_stream.h"

#include "streams/sse.h"

#include <memory>
#include <utility>

namespace qm {

void send_broadcast_stream(httplib::Response& res, WorkspaceEventHub::Reader reader)
{
    // SseSource is a std::function, whose target must be copyable, so copies share one reader and
    // one flag.
    auto shared_reader = std::make_shared<WorkspaceEventHub::Reader>(std::move(reader));
    auto opened = std::make_shared<bool>(false);
    send_event_stream(res, [shared_reader, opened](std::chrono::milliseconds timeout, std::stop_token const& stop) {
        if (!std::exchange(*opened, true))
            return SseChunk { .text = ": connected\n\n" };
        auto batch = shared_reader->next(timeout, stop);
        SseChunk chunk { .ended = batch.ended };
        for (auto const& event : batch.events)
            chunk.text += sse_message(event);
        return chunk;
    });
}

}

/*
 * Formats server-sent events and feeds them to httplib, which calls the content provider
 * repeatedly; each call waits on the source once and writes at most one chunk.
 */
#include "streams/sse.h"

#include "base/json_text.h"
#include "server/api_failure.h"
#include "server/connection_server.h"

#include <fmt/format.h>
#include <httplib.h>

namespace qm {

std::string sse_named_event(std::string_view name, Json const& data)
{
    return fmt::format("event: {}\ndata: {}\n\n", name, json_text(data));
}

std::string sse_message(Json const& data) { return fmt::format("data: {}\n\n", json_text(data)); }

void send_event_stream(httplib::Response& res, SseSource source)
{
    // The provider blocks its thread while the source waits, so a request on any other thread is
    // refused before stream headers are set.
    if (!on_stream_worker()) {
        auto refusal = stream_refusal();
        return send_detail(res, 503,
            refusal.empty() ? "Too many event streams are open; close one and try again" : std::string(refusal));
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream",
        [source = std::move(source), client_gone = client_gone_token()](std::size_t, httplib::DataSink& sink) {
            auto chunk = source(SSE_KEEP_ALIVE_INTERVAL, client_gone);
            // The wait may have ended because the client left; returning false makes httplib give
            // up the response.
            if (client_gone.stop_requested())
                return false;
            // A last chunk without text sends no keep-alive, only the end.
            std::string text
                = chunk.text.empty() && !chunk.ended ? std::string(": keep-alive\n\n") : std::move(chunk.text);
            if (!text.empty() && !sink.write(text.data(), text.size()))
                return false;
            if (chunk.ended)
                sink.done();
            return true;
        });
}

}

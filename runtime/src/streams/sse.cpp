#include "streams/sse.h"

#include <fmt/format.h>
#include <httplib.h>

namespace qm {

std::string sse_named_event(std::string_view name, Json const& data)
{
    return fmt::format("event: {}\ndata: {}\n\n", name, data.dump());
}

std::string sse_message(Json const& data) { return fmt::format("data: {}\n\n", data.dump()); }

void send_event_stream(httplib::Response& res, SseSource source)
{
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream", [source = std::move(source)](std::size_t, httplib::DataSink& sink) {
            auto chunk = source(SSE_KEEP_ALIVE_INTERVAL);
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

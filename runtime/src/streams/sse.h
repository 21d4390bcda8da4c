#pragma once

#include "common/json.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace httplib {
struct Response;
}

namespace qm {

/// How long a stream stays silent before it sends a keep-alive comment.
inline constexpr std::chrono::seconds SSE_KEEP_ALIVE_INTERVAL { 10 };

/// What a stream source has to send after one wait: text (possibly none) and whether the
/// stream is complete once it is sent.
struct SseChunk {
    std::string text;
    bool ended {};
};

/// Waits up to the given time for more to send, or until the stop token stops.
using SseSource = std::function<SseChunk(std::chrono::milliseconds, std::stop_token const&)>;

/// "event: {name}\ndata: {json}\n\n".
std::string sse_named_event(std::string_view name, Json const& data);
/// "data: {json}\n\n": a message of the default type.
std::string sse_message(Json const& data);

/// Answers with a text/event-stream that sends what `source` yields, a keep-alive comment
/// whenever it yields nothing in time, and ends when it says so or the client has gone.
/// Answers 503 instead when the request did not get a stream worker (too many open streams).
void send_event_stream(httplib::Response&, SseSource source);

}

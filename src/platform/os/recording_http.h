#pragma once

#include "platform/os/http.h"

#include <cstddef>
#include <map>
#include <mutex>

namespace qm {

/// The network for tests: answers from a table of canned responses by URL and
/// records every request it was sent. Safe to use from several threads.
class RecordingHttp final : public Http {
public:
    struct Response {
        int status { 200 };
        std::vector<HttpHeader> headers;
        /// The body, handed over in these pieces.
        std::vector<std::string> chunks;
        /// When set, the request fails with this text instead (an unreachable server).
        std::optional<std::string> failure;
        /// Runs before the piece with this index is handed over (lets a test hold a transfer).
        std::function<void(std::size_t index)> before_chunk;
    };

    struct Request {
        std::string url;
        std::vector<HttpHeader> headers;
        HttpLimits limits;
        /// When the request was made.
        HttpLimits::Clock::time_point sent;
    };

    /// Answers GETs of exactly `url` with `response` from now on.
    void serve(std::string url, Response response);
    /// Answers GETs of `url` with a 200 and this body in one piece.
    void serve_body(std::string url, std::string body);

    std::vector<Request> requests() const;

    Result<HttpResponseHead> get(std::string const& url, std::vector<HttpHeader> const& headers,
        HttpChunkHandler const& on_chunk, HttpLimits const& limits = {}) override;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Response, std::less<>> m_responses;
    std::vector<Request> m_requests;
};

}

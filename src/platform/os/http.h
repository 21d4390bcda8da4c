#pragma once

#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct HttpHeader {
    std::string name;
    std::string value;
};

/// The status and header fields of the final response (after redirects).
struct HttpResponseHead {
    int status {};
    std::vector<HttpHeader> headers;

    /// The first field of that name, compared without case; its value as received.
    std::optional<std::string_view> header(std::string_view name) const;
    bool is_success() const { return status >= 200 && status <= 299; }
};

/// How long one request may take. Without a deadline only the client's
/// connect time-out and the slow-transfer rule bound it.
struct HttpLimits {
    using Clock = std::chrono::steady_clock;

    /// The whole request, connecting included, is given up at this instant.
    std::optional<Clock::time_point> deadline;
    /// A transfer that moves fewer bytes a second than this, on average over
    /// `slow_window`, is given up.
    std::uint32_t min_bytes_per_second { 1 };
    std::chrono::seconds slow_window { 60 };

    bool operator==(HttpLimits const&) const = default;
};

/// Sees each piece of the body as the client receives it, with the head it
/// belongs to. An error ends the transfer, and `get` answers that error.
using HttpChunkHandler = std::function<Result<void>(HttpResponseHead const&, std::string_view chunk)>;

/// The network as the update machinery sees it: one GET at a time.
class Http {
public:
    virtual ~Http() = default;

    /// Sends one GET with `headers` (redirects followed) and hands the body to
    /// `on_chunk` piece by piece; gives the final head, or an error once a
    /// limit is passed. Any status is an answer here: judging it is the
    /// caller's business. Blocks the calling thread.
    virtual Result<HttpResponseHead> get(std::string const& url, std::vector<HttpHeader> const& headers,
        HttpChunkHandler const& on_chunk, HttpLimits const& limits = {})
        = 0;
};

/// The standard reason phrase of a status ("Not Found"), or "<unknown status code>".
std::string_view http_reason_phrase(int status);

}

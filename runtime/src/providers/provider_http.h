#pragma once

#include "common/result.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qm {

/// How requests reach a provider: "system" (the proxy of the usual environment variables),
/// "direct" (no proxy at all) or "proxy" (through `proxy_url`).
struct ProviderRoute {
    std::string transport_mode { "system" };
    std::string proxy_url;
};

struct ProviderRequest {
    std::string method { "GET" };
    std::string url;
    /// "Name: value" lines.
    std::vector<std::string> headers;
    std::optional<std::string> body;
};

struct ProviderResponse {
    long status {};
    std::string body;
};

/// Every provider request is given up after this long, connection included.
inline constexpr std::chrono::seconds PROVIDER_TIMEOUT { 15 };
/// A reply larger than this is refused rather than held in memory.
inline constexpr std::size_t PROVIDER_REPLY_LIMIT = 8 * 1024 * 1024;

/// Sends one request over http or https (no redirects) along the route. Any HTTP status is an
/// answer; a failure to connect, a timeout or an oversized reply is the error, worded for the page.
/// Blocks the calling thread for at most `PROVIDER_TIMEOUT`.
Result<ProviderResponse> send_provider_request(ProviderRequest const&, ProviderRoute const&);

}

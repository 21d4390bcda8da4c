#pragma once

#include "platform/os/http.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace qm {

struct CurlHttpOptions {
    /// Trust only this certificate authority (a PEM file) instead of the system's; tests use it.
    std::optional<std::filesystem::path> ca_file;
    /// How long connecting (TCP and TLS) may take.
    std::chrono::seconds connect_timeout { 30 };
};

/// HTTPS through libcurl. Only https is spoken, redirects included; proxies
/// come from the usual environment variables, as with any libcurl client.
class CurlHttp final : public Http {
public:
    explicit CurlHttp(CurlHttpOptions = {});

    Result<HttpResponseHead> get(std::string const& url, std::vector<HttpHeader> const& headers,
        HttpChunkHandler const& on_chunk, HttpLimits const& limits = {}) override;

private:
    CurlHttpOptions m_options;
};

}

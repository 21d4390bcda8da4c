/*
 * Turns a `Host` header into one of three kinds of preview host, and derives from that kind which
 * targets it serves and which content policy its replies carry. Host names are parsed strictly, so
 * the id or token of a parsed site can go back into a host name unescaped. Targets are split by
 * the router's own splitter, so that both judge the same decoded segments. Nothing here keeps
 * state between calls.
 */
#include "server/preview_sites.h"

#include "server/router.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

namespace {

    constexpr std::string_view SHARED_HOST = "localhost";
    constexpr std::string_view PROJECT_HOST_PREFIX = "p-";
    constexpr std::string_view LOCAL_HOST_PREFIX = "l-";
    constexpr std::string_view HOST_SUFFIX = ".localhost";
    constexpr std::size_t MAX_PROJECT_ID_LENGTH = 64;

    // Without allow-same-origin the sandbox would give a page an opaque origin, and its requests
    // for its own files would count as cross-origin.
    constexpr std::string_view SITE_POLICY
        = "sandbox allow-scripts allow-forms allow-popups allow-modals allow-downloads allow-same-origin; "
          "default-src 'self' https:; script-src 'self' 'unsafe-inline' 'unsafe-eval' blob: https:; "
          "style-src 'self' 'unsafe-inline' https:; img-src 'self' data: blob: https:; font-src 'self' data: https:; "
          "media-src 'self' data: blob: https:; connect-src 'self' https: wss:; worker-src 'self' blob:; "
          "frame-src 'self' data: blob: https:; object-src 'none'; form-action 'self' https:; base-uri 'self'; "
          "frame-ancestors 'self'";
    constexpr std::string_view SHARED_HOST_POLICY = "sandbox; default-src 'none'";

    // As browsers send host names: lower case. Also all that may go into a host name unescaped.
    bool is_project_id(std::string_view text)
    {
        return !text.empty() && text.size() <= MAX_PROJECT_ID_LENGTH && std::ranges::all_of(text, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        });
    }

    bool is_local_site_token(std::string_view text)
    {
        return text.size() == LOCAL_SITE_TOKEN_LENGTH
            && std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9'); });
    }

    std::optional<PreviewHost> parse_host_name(std::string_view name)
    {
        if (name == SHARED_HOST)
            return PreviewHost { PreviewHost::Kind::Shared, {} };
        if (!name.ends_with(HOST_SUFFIX))
            return std::nullopt;
        // "p-ab1.localhost" loses suffix and prefix and becomes the project "ab1". "p-.localhost"
        // and "p-A.localhost" give none, as an id is neither empty nor in upper case.
        name.remove_suffix(HOST_SUFFIX.size());
        if (name.starts_with(PROJECT_HOST_PREFIX) && is_project_id(name.substr(PROJECT_HOST_PREFIX.size())))
            return PreviewHost { PreviewHost::Kind::Project, std::string(name.substr(PROJECT_HOST_PREFIX.size())) };
        if (name.starts_with(LOCAL_HOST_PREFIX) && is_local_site_token(name.substr(LOCAL_HOST_PREFIX.size())))
            return PreviewHost { PreviewHost::Kind::Local, std::string(name.substr(LOCAL_HOST_PREFIX.size())) };
        return std::nullopt;
    }

    // The project of a target in a project's preview folder ("/projects/{id}/resources/preview/…").
    std::optional<std::string> previewed_project(std::string_view target)
    {
        // At least one segment must follow "preview": the folder without a trailing slash has four
        // segments and does not match, while a trailing slash adds an empty fifth and does.
        auto segments = split_target_path(target);
        if (!segments || segments->size() < 5 || (*segments)[0] != "projects" || (*segments)[2] != "resources"
            || (*segments)[3] != "preview")
            return std::nullopt;
        return (*segments)[1];
    }

    bool is_local_preview(std::string_view target)
    {
        auto segments = split_target_path(target);
        return segments && segments->size() >= 3 && (*segments)[0] == "local-preview" && (*segments)[1] == "preview";
    }

}

std::optional<PreviewHost> parse_preview_host(std::string_view host_header, int port)
{
    auto suffix = fmt::format(":{}", port);
    if (!host_header.ends_with(suffix))
        return std::nullopt;
    return parse_host_name(host_header.substr(0, host_header.size() - suffix.size()));
}

PreviewHost preview_host_of(std::string_view host_header)
{
    // Without a colon, rfind gives npos and substr keeps the whole header. A name that is no
    // preview host falls back to the shared host, the first `Kind`.
    return parse_host_name(host_header.substr(0, host_header.rfind(':'))).value_or(PreviewHost {});
}

std::string site_host_header(PreviewHost const& site, std::string_view shared_host_header)
{
    // The site must not be the shared host, since any kind but Project gets the local prefix.
    // Project "ab1" beside "localhost:8080" gives "p-ab1.localhost:8080".
    auto prefix = site.kind == PreviewHost::Kind::Project ? PROJECT_HOST_PREFIX : LOCAL_HOST_PREFIX;
    return fmt::format("{}{}.{}", prefix, site.name, shared_host_header);
}

bool serves_target(PreviewHost const& host, std::string_view target)
{
    switch (host.kind) {
    case PreviewHost::Kind::Shared:
        return previewed_project(target).has_value() || is_local_preview(target);
    case PreviewHost::Kind::Project:
        // An empty optional equals no string, so a target outside the preview folders is turned
        // down here just as another project's is.
        return previewed_project(target) == host.name;
    case PreviewHost::Kind::Local:
        return is_local_preview(target);
    }
    return false;
}

bool is_own_origin(std::string_view origin, std::string_view host_header)
{
    return origin == fmt::format("http://{}", host_header);
}

bool is_cross_site_subresource(std::string_view fetch_site, std::string_view fetch_dest)
{
    // A link followed from another site has the destination "document" and passes; a frame has
    // "iframe" and does not.
    return (fetch_site == "cross-site" || fetch_site == "same-site") && fetch_dest != "document";
}

bool is_direct_open(std::string_view fetch_site) { return fetch_site.empty() || fetch_site == "none"; }

std::string preview_policy(PreviewHost const& host)
{
    return std::string(host.kind == PreviewHost::Kind::Shared ? SHARED_HOST_POLICY : SITE_POLICY);
}

}

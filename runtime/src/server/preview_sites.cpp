#include "server/preview_sites.h"

#include "server/router.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

namespace {

    constexpr std::string_view PROJECT_HOST_PREFIX = "p-";
    constexpr std::size_t MAX_PROJECT_ID_LENGTH = 64;
    constexpr std::string_view SANDBOX = "sandbox allow-scripts allow-forms allow-popups allow-modals allow-downloads";

    // As browsers send host names: lower case. Also all that may go into a policy unescaped.
    bool is_project_id(std::string_view text)
    {
        return !text.empty() && text.size() <= MAX_PROJECT_ID_LENGTH && std::ranges::all_of(text, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        });
    }

    // The project of a target in a project's preview folder ("/projects/{id}/resources/preview/…").
    std::optional<std::string> previewed_project(std::string_view target)
    {
        auto segments = split_target_path(target);
        if (!segments || segments->size() < 5 || (*segments)[0] != "projects" || (*segments)[2] != "resources"
            || (*segments)[3] != "preview")
            return std::nullopt;
        return (*segments)[1];
    }

}

std::optional<PreviewHost> parse_preview_host(std::string_view host_header, int port)
{
    auto suffix = fmt::format("localhost:{}", port);
    if (host_header == suffix)
        return PreviewHost {};
    suffix.insert(0, ".");
    if (!host_header.starts_with(PROJECT_HOST_PREFIX) || !host_header.ends_with(suffix))
        return std::nullopt;
    auto id = host_header.substr(
        PROJECT_HOST_PREFIX.size(), host_header.size() - PROJECT_HOST_PREFIX.size() - suffix.size());
    if (!is_project_id(id))
        return std::nullopt;
    return PreviewHost { std::string(id) };
}

bool serves_target(PreviewHost const& host, std::string_view target)
{
    return !host.project_id || previewed_project(target) == host.project_id;
}

bool is_own_origin(std::string_view origin, std::string_view host_header)
{
    return origin == fmt::format("http://{}", host_header);
}

std::string preview_policy(PreviewHost const& host, std::string_view host_header, std::string_view target)
{
    auto project = previewed_project(target);
    std::string folder = project && is_project_id(*project)
        ? fmt::format("http://{}/projects/{}/resources/preview/", host_header, *project)
        : std::string("'none'");
    return fmt::format("{}{}; connect-src {}", SANDBOX, host.project_id ? " allow-same-origin" : "", folder);
}

}

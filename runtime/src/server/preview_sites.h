#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// A host the previews are served on. "localhost" serves local files and every project's files
/// under a sandbox that gives each page an opaque origin. "p-{project id}.localhost" serves one
/// project's preview folder alone, as a site with an origin of its own: its pages load their
/// module scripts and data as their own, and read nothing else (the API, other projects).
struct PreviewHost {
    /// The project of a project's own host; none for "localhost".
    std::optional<std::string> project_id;
};

/// The preview host that a `Host` header names with the runtime's port; none for any other.
std::optional<PreviewHost> parse_preview_host(std::string_view host_header, int port);

/// Whether the host serves the request target: a project's host only that project's folder.
bool serves_target(PreviewHost const&, std::string_view target);

/// Whether `origin` is that of the host itself: a project site's page asking for its own files.
bool is_own_origin(std::string_view origin, std::string_view host_header);

/// The `Content-Security-Policy` of a preview reply: the sandbox (in which a project's own host
/// keeps its origin), and requests of the page held to its project's preview folder, or, for
/// local files, to nothing.
std::string preview_policy(PreviewHost const&, std::string_view host_header, std::string_view target);

}

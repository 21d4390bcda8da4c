#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// A host the previews are served on.
/// - "localhost", the shared host: the addresses the page builds and opens. It serves no file
///   itself: a page opened there is sent on to its own site.
/// - "p-{project id}.localhost": one project's preview folder, as a site with an origin of its
///   own. Its pages load their module scripts and data as their own, and read nothing else (the
///   API, other projects, local files).
/// - "l-{token}.localhost": the folder of one local file that was opened, as a site of its own;
///   the token is random and names its folder for this process only.
struct PreviewHost {
    enum class Kind { Shared, Project, Local };
    Kind kind {};
    /// The project id or the local site's token; empty for the shared host.
    std::string name;
};

/// How many hexadecimal digits a local site's token has.
inline constexpr std::size_t LOCAL_SITE_TOKEN_LENGTH = 32;

/// The preview host that a `Host` header names with the runtime's port; none for any other.
std::optional<PreviewHost> parse_preview_host(std::string_view host_header, int port);
/// The preview host of a `Host` header already known to name one (its port is not looked at).
PreviewHost preview_host_of(std::string_view host_header);
/// The `Host` header of a site's host beside the shared host's ("localhost:{port}").
std::string site_host_header(PreviewHost const& site, std::string_view shared_host_header);

/// Whether the host serves the request target: a project's host only that project's folder, a
/// local site's host only local files, the shared host both (it sends them on).
bool serves_target(PreviewHost const&, std::string_view target);

/// Whether `origin` is that of the host itself: a site's page asking for its own files.
bool is_own_origin(std::string_view origin, std::string_view host_header);

/// Whether the engine says (`Sec-Fetch-Site`, `Sec-Fetch-Dest`) that a page of another site asked
/// for this as a part of itself (a script, image, style sheet, frame, fetch…). No other page may
/// include a previewed file; engines that say nothing are left to the sites' policy.
bool is_cross_site_subresource(std::string_view fetch_site, std::string_view fetch_dest);

/// Whether the engine says that no page asked for this: the user or the shell opened it.
bool is_direct_open(std::string_view fetch_site);

/// The `Content-Security-Policy` of a preview reply. A site is sandboxed in its own origin and
/// loads what it is made of from itself and from remote https: servers (libraries, fonts, APIs),
/// never from another loopback origin (another site, the shared host, the API, other local
/// services). The shared host's replies run nothing.
std::string preview_policy(PreviewHost const&);

}

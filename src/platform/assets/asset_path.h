#pragma once

#include "platform/assets/embedded_frontend_assets.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// The path of the document every unknown path falls back to.
inline constexpr std::string_view BOOT_PAGE_PATH = "/index.html";

/// Which file of the set answers a request path: the path without its trailing
/// "/" and percent-decoded ("/" for an empty one gives the boot page), then the
/// path with ".html", then with "/index.html", else the boot page. Nothing only
/// when the set lacks the boot page.
std::optional<std::string> resolve_asset_path(EmbeddedFrontendAssets const&, std::string_view request_path);

}

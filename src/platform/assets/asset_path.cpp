/*
 * Maps a request path to a file of the embedded set by trying a fixed list of candidates in order.
 */
#include "platform/assets/asset_path.h"

#include "common/http_url.h"

#include <array>

namespace qm {

std::optional<std::string> resolve_asset_path(EmbeddedFrontendAssets const& assets, std::string_view request_path)
{
    std::string path = percent_decode(request_path);
    // Stripping comes after decoding, so "/docs/" and "docs" both end as "/docs"; "/" becomes
    // empty here and regains its slash below.
    while (path.ends_with('/'))
        path.pop_back();
    if (!path.starts_with('/'))
        path.insert(path.begin(), '/');
    if (path == "/")
        path = BOOT_PAGE_PATH;

    std::array candidates { path, path + ".html", path + "/index.html", std::string(BOOT_PAGE_PATH) };
    for (auto& candidate : candidates) {
        if (assets.find(candidate))
            return std::move(candidate);
    }
    return std::nullopt;
}

}

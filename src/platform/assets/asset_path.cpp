#include "platform/assets/asset_path.h"

#include <array>

namespace qm {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}

std::string percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

std::optional<std::string> resolve_asset_path(EmbeddedFrontendAssets const& assets, std::string_view request_path)
{
    std::string path = percent_decode(request_path);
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

#pragma once

#include <string_view>

namespace qm {

/// The scheme the embedded frontend is served from, and the page's origin.
inline constexpr std::string_view APP_SCHEME = "quillmere";
inline constexpr std::string_view APP_ORIGIN = "quillmere://localhost";

/// The origin ("scheme://host[:port]") of an absolute URL; empty when it has none.
std::string_view origin_of(std::string_view url);

}

#pragma once

#include "common/http_url.h"
#include "common/result.h"
#include "platform/child_webview.h"

#include <cstddef>
#include <string_view>

namespace qm {

/// The window the previews are laid over and whose page hears their events.
inline constexpr std::string_view PREVIEW_HOST_WINDOW = "main";

/// A new preview is refused while this many are registered.
inline constexpr std::size_t MAX_PREVIEW_WEBVIEWS = 16;

/// Where a preview that is not shown sits: out of sight, still loading.
inline constexpr LogicalRect PREVIEW_PARKED_BOUNDS { .x = -10000, .y = -10000, .width = 1, .height = 1 };

/// The page zoom factors a layout may ask for, both ends included.
inline constexpr double MIN_PREVIEW_ZOOM = 0.5;
inline constexpr double MAX_PREVIEW_ZOOM = 2.0;

/// "preview-" followed by lowercase ASCII letters, digits and hyphens (possibly none).
Result<void> validate_preview_label(std::string_view label);

/// The text read as an absolute http or https URL.
Result<HttpUrl> validate_preview_url(std::string_view url);

/// True for an absolute http or https URL (which always has a host).
bool is_http_url(std::string_view url);

}

/*
 * Keeps the preview commands' fixed failure texts in one place; the code that fails copies one
 * into a std::string for its error result.
 */
#pragma once

#include <string_view>

namespace qm {

// The texts the page sees when a preview command fails.
inline constexpr std::string_view INVALID_PREVIEW_LABEL = "Invalid preview webview label";
inline constexpr std::string_view INVALID_PREVIEW_URL = "Preview pages must use an absolute HTTP or HTTPS URL";
inline constexpr std::string_view INVALID_PREVIEW_LAYOUT = "Invalid preview webview layout";
inline constexpr std::string_view PREVIEW_REGISTRY_UNAVAILABLE = "Preview webview registry is unavailable";
inline constexpr std::string_view MAIN_WINDOW_UNAVAILABLE = "Main window is unavailable";
// Given for a well-formed label that is neither registered nor found in the main window.
inline constexpr std::string_view PREVIEW_NO_LONGER_AVAILABLE = "Preview webview is no longer available";
inline constexpr std::string_view TOO_MANY_PREVIEWS = "Too many preview webviews are open";

}

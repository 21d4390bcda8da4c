#pragma once

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// Makes every web view resolve localhost to 127.0.0.1, where the runtime serves its previews.
inline constexpr std::string_view HOST_RESOLVER_RULE = R"(--host-resolver-rules="MAP localhost 127.0.0.1")";
inline constexpr std::string_view HOST_RESOLVER_MARKER = "--host-resolver-rules";
inline constexpr char const* WEBVIEW_ARGUMENTS_VARIABLE = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

/// The extra browser arguments with the rule added; nothing when `current`
/// already carries a rule of its own. An absent value, or one that is not
/// UTF-8, counts as empty.
std::optional<std::string> extended_webview_arguments(std::optional<std::string> const& current);

/// Applies extended_webview_arguments to the process environment. Call it
/// before any other thread exists.
Result<void> extend_webview_arguments();

}

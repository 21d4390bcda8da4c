/*
 * Computes the extended browser arguments from the current value alone, then writes them to the
 * process environment only when a change is needed.
 */
#include "lib/startup/webview_arguments.h"

#include "common/text.h"
#include "platform/os/environment.h"
#include "platform/os/os_error.h"

#include <cstdlib>

namespace qm {

std::optional<std::string> extended_webview_arguments(std::optional<std::string> const& current)
{
    std::string text = current && is_valid_utf8(*current) ? *current : std::string();
    if (text.find(HOST_RESOLVER_MARKER) != std::string::npos)
        return std::nullopt;
    // A blank value is replaced by the rule alone; otherwise "--foo" becomes "--foo", a space and
    // the rule, so existing arguments are kept.
    if (trim(text).empty())
        return std::string(HOST_RESOLVER_RULE);
    return text + " " + std::string(HOST_RESOLVER_RULE);
}

Result<void> extend_webview_arguments()
{
    auto extended = extended_webview_arguments(process_environment(WEBVIEW_ARGUMENTS_VARIABLE));
    // The last argument, 1, lets setenv overwrite an existing value.
    if (extended && ::setenv(WEBVIEW_ARGUMENTS_VARIABLE, extended->c_str(), 1) != 0)
        return error("Unable to set " + std::string(WEBVIEW_ARGUMENTS_VARIABLE) + ": " + last_os_error_text());
    return {};
}

}

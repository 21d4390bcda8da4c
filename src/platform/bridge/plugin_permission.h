#pragma once

#include "common/result.h"
#include "platform/app_context.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// Where a page invocation came from.
struct InvocationSource {
    std::string webview_label;
    /// The origin of the document that sent it.
    std::string origin;
};

/// Allows a plugin command only when the grant names it, for the grant's web
/// view and a document of the application's own origin.
Result<void> check_plugin_permission(PermissionGrant const&, InvocationSource const&, std::string_view command);

/// "plugin:{service}|{command}" split in two; nothing for another form.
struct PluginCommandName {
    std::string_view service;
    std::string_view command;
};
std::optional<PluginCommandName> parse_plugin_command(std::string_view name);

}

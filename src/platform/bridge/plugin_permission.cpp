/*
 * Splits a plugin invocation's name into service and command, and checks a command against a
 * grant; neither function keeps state, and a refusal is an error naming the command.
 */
#include "platform/bridge/plugin_permission.h"

#include "platform/bridge/page_origin.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

Result<void> check_plugin_permission(
    PermissionGrant const& grant, InvocationSource const& source, std::string_view command)
{
    bool allowed = source.webview_label == grant.webview_label && source.origin == APP_ORIGIN
        && std::ranges::find(grant.commands, command) != grant.commands.end();
    if (!allowed)
        return error(fmt::format("Command {} is not allowed", command));
    return {};
}

std::optional<PluginCommandName> parse_plugin_command(std::string_view name)
{
    constexpr std::string_view PREFIX = "plugin:";
    if (!name.starts_with(PREFIX))
        return std::nullopt;
    name.remove_prefix(PREFIX.size());
    auto bar = name.find('|');
    // Neither half may be empty: "plugin:|read" and "plugin:fs|" give nothing. Only the first bar
    // splits, so "plugin:a|b|c" gives "a" and "b|c".
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size())
        return std::nullopt;
    return PluginCommandName { .service = name.substr(0, bar), .command = name.substr(bar + 1) };
}

}

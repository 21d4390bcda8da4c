/*
 * Turns one JSON entry into an McpServerConfig and back, bounding and checking each part on the
 * way in and masking sensitive values on the way out. read_mcp_entry reads the members one after
 * another and returns the first refusal, with the path of the member at fault. It does not ask
 * whether the entry can be used; check_mcp_config does that as a separate step on the result.
 * unmask is the counterpart of the masking: it puts stored values back where a sent map still
 * holds the mask. Nothing here keeps state between calls.
 */
#include "mcp/mcp_config.h"

#include "routes/body_fields.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

namespace {

    // Far beyond any server's command line or configuration, and small enough that the list of
    // servers stays small.
    constexpr std::size_t MAX_ARGS = 256;
    // Counted for `env` and `headers` separately, so one entry may hold 512 named values in all.
    constexpr std::size_t MAX_NAMED_VALUES = 256;
    constexpr std::size_t MAX_TOOL_NAMES = 1000;

    // Takes the path by value, so the caller's own path stays as it is and can be extended again
    // for the next field: ["a"] and "env" give ["a", "env"].
    std::vector<std::string> join(std::vector<std::string> loc, std::string field)
    {
        loc.push_back(std::move(field));
        return loc;
    }

    // An absent member and an explicit null both read as an empty list.
    Reply<std::vector<std::string>> string_list(Json const& entry, char const* field,
        std::vector<std::string> const& loc, std::size_t max_items, std::size_t max_item_bytes)
    {
        auto found = entry.find(field);
        if (found == entry.end() || found->is_null())
            return std::vector<std::string>();
        return string_list_value(*found, join(loc, field), max_items, max_item_bytes);
    }

    Reply<NamedValues> value_map(Json const& entry, char const* field, std::vector<std::string> const& loc)
    {
        NamedValues values;
        auto found = entry.find(field);
        if (found == entry.end() || found->is_null())
            return values;
        if (!found->is_object())
            return fail_field(join(loc, field), "Must be an object of names to texts");
        if (found->size() > MAX_NAMED_VALUES)
            return fail_field(join(loc, field), fmt::format("At most {} names", MAX_NAMED_VALUES));
        for (auto const& [name, value] : found->items()) {
            // The type is checked first because get_ref below throws when the value is not a
            // string.
            if (name.empty() || !value.is_string())
                return fail_field(join(join(loc, field), name), "Must be a named text");
            // The name in the refusal's path is cut to the limit, so that an overlong name is not
            // sent back whole.
            if (name.size() > MAX_NAME_BYTES || value.get_ref<std::string const&>().size() > MAX_TEXT_FIELD_BYTES)
                return fail_field(join(join(loc, field), name.substr(0, MAX_NAME_BYTES)),
                    fmt::format("Names have at most {} bytes, values {}", MAX_NAME_BYTES, MAX_TEXT_FIELD_BYTES));
            values.emplace_back(name, value.get<std::string>());
        }
        return values;
    }

    // The byte limit applies to the text as sent, before it is trimmed. Absent and null give an
    // empty text, so callers cannot tell them from a member that was sent empty.
    Reply<std::string> text(Json const& entry, char const* field, std::vector<std::string> const& loc)
    {
        auto found = entry.find(field);
        if (found == entry.end() || found->is_null())
            return std::string();
        if (!found->is_string())
            return fail_field(join(loc, field), "Must be a text");
        if (found->get_ref<std::string const&>().size() > MAX_TEXT_FIELD_BYTES)
            return fail_field(join(loc, field), fmt::format("At most {} bytes", MAX_TEXT_FIELD_BYTES));
        return trimmed(found->get<std::string>());
    }

    // Absent and null mean true, so this suits only settings that are on by default.
    Reply<bool> flag(Json const& entry, char const* field, std::vector<std::string> const& loc)
    {
        auto found = entry.find(field);
        if (found == entry.end() || found->is_null())
            return true;
        if (!found->is_boolean())
            return fail_field(join(loc, field), "Must be true or false");
        return found->get<bool>();
    }

    // A NUL ends a text where the server is started, so what would run is not what is shown.
    Reply<void> check_no_nul(McpServerConfig const& config, std::vector<std::string> const& loc)
    {
        QM_TRY(refuse_nul(config.command, join(loc, "command")));
        for (std::size_t index = 0; index < config.args.size(); ++index)
            QM_TRY(refuse_nul(config.args[index], join(join(loc, "args"), std::to_string(index))));
        // The pairs hold pointers, so neither map is copied for the walk.
        for (auto const& [field, values] :
            { std::pair { "env", &config.env }, std::pair { "headers", &config.headers } }) {
            for (auto const& [name, value] : *values) {
                // The path ends before the name's first NUL, so the refusal carries none itself:
                // "A\0B" is reported under "A". Without a NUL, find gives npos and the whole name
                // is kept.
                auto where = join(join(loc, field), std::string(name.substr(0, name.find('\0'))));
                QM_TRY(refuse_nul(name, where));
                QM_TRY(refuse_nul(value, where));
            }
        }
        return {};
    }

}

// An empty value counts as not sensitive too. "${TOKEN}" is a reference because its first "}" is
// also its last character. "${A}x${B}" is sensitive, as its first "}" is at 3 and its end at 8,
// and so is "${}", which names nothing.
bool is_sensitive_value(std::string_view value)
{
    bool reference
        = value.starts_with("${") && value.ends_with("}") && value.size() > 3 && value.find('}') == value.size() - 1;
    return !value.empty() && !reference;
}

Reply<McpServerConfig> read_mcp_entry(Json const& entry, std::vector<std::string> const& loc)
{
    if (!entry.is_object())
        return fail_field(loc, "Must be an object");
    McpServerConfig config;
    config.command = QM_TRY(text(entry, "command", loc));
    config.url = QM_TRY(text(entry, "url", loc));
    config.transport = QM_TRY(text(entry, "type", loc));
    // `transport` is read only when `type` gave nothing; otherwise it is ignored.
    if (config.transport.empty())
        config.transport = QM_TRY(text(entry, "transport", loc));
    // A url without a command means "streamable_http"; everything else means "stdio", also when
    // both or neither are given. With neither, check_mcp_config then refuses the missing command.
    // "sse" is never inferred and has to be named.
    if (config.transport.empty())
        config.transport = config.command.empty() && !config.url.empty() ? "streamable_http" : "stdio";
    if (config.transport != "stdio" && config.transport != "sse" && config.transport != "streamable_http")
        return fail_field(join(loc, "type"), "Must be \"stdio\", \"sse\" or \"streamable_http\"");
    config.args = QM_TRY(string_list(entry, "args", loc, MAX_ARGS, MAX_TEXT_FIELD_BYTES));
    config.env = QM_TRY(value_map(entry, "env", loc));
    config.headers = QM_TRY(value_map(entry, "headers", loc));
    config.enabled = QM_TRY(flag(entry, "enabled", loc));
    config.trusted = QM_TRY(flag(entry, "trusted", loc));
    auto reuse = QM_TRY(text(entry, "reuse_scope", loc));
    // Only a stdio server can be shared by a project: "project" on a remote one is accepted but
    // becomes "conversation". An unknown word is refused just below, and the configuration goes
    // with it.
    config.reuse_scope = config.transport == "stdio" && reuse == "project" ? "project" : "conversation";
    if (!reuse.empty() && reuse != "project" && reuse != "conversation")
        return fail_field(join(loc, "reuse_scope"), "Must be \"project\" or \"conversation\"");
    config.tool_allowlist = QM_TRY(string_list(entry, "tool_allowlist", loc, MAX_TOOL_NAMES, MAX_NAME_BYTES));
    config.tool_denylist = QM_TRY(string_list(entry, "tool_denylist", loc, MAX_TOOL_NAMES, MAX_NAME_BYTES));
    // Comes last because it looks at the command, arguments, environment and headers already read.
    QM_TRY(check_no_nul(config, loc));
    return config;
}

// Expects a transport that read_mcp_entry has let through: whatever is not "stdio" is treated as
// remote.
Reply<void> check_mcp_config(McpServerConfig const& config, std::vector<std::string> const& loc)
{
    if (config.transport == "stdio" && config.command.empty())
        return fail_field(join(loc, "command"), "A local server needs the command that starts it");
    if (config.transport != "stdio" && !is_web_address(config.url))
        return fail_field(join(loc, "url"), "A remote server needs an http or https address");
    return {};
}

Json named_values_json(NamedValues const& values, bool reveal)
{
    Json object = Json::object();
    for (auto const& [name, value] : values)
        object[name] = reveal || !is_sensitive_value(value) ? value : std::string(MASKED_VALUE);
    return object;
}

// Only the members of the entry's own transport are written, so a url left on a stdio server, or a
// command on a remote one, does not survive writing and reading back. `source` is not written
// either.
Json mcp_entry_json(McpServerConfig const& config, bool reveal)
{
    Json entry { { "type", config.transport } };
    if (config.transport == "stdio") {
        entry["command"] = config.command;
        entry["args"] = config.args;
    } else {
        entry["url"] = config.url;
        entry["headers"] = named_values_json(config.headers, reveal);
    }
    entry["env"] = named_values_json(config.env, reveal);
    entry["enabled"] = config.enabled;
    entry["trusted"] = config.trusted;
    entry["reuse_scope"] = config.reuse_scope;
    entry["tool_allowlist"] = config.tool_allowlist;
    entry["tool_denylist"] = config.tool_denylist;
    return entry;
}

// The result holds the sent names only. With A=*** and B=new sent, and A=old and C=x stored, it is
// A=old and B=new, and C is gone. A masked value under a new name is refused, so renaming needs
// the value sent again.
Reply<NamedValues> unmask(NamedValues const& sent, NamedValues const& stored, std::vector<std::string> const& loc)
{
    NamedValues values;
    for (auto const& [name, value] : sent) {
        if (value != MASKED_VALUE) {
            values.emplace_back(name, value);
            continue;
        }
        auto kept = std::ranges::find(stored, name, &NamedValues::value_type::first);
        if (kept == stored.end())
            return fail_field(join(loc, name), "*** keeps a stored value, and none is stored under this name");
        values.emplace_back(name, kept->second);
    }
    return values;
}

}

/*
 * Keeps MCP server configurations split over two places: a row in mcp_servers holds the settings
 * as JSON, and one secret per server holds the environment and header values. Writing goes through
 * write_row, which changes the row inside the caller's transaction and answers the matching secret
 * change, and the two are then committed together. Reading joins them again through the name that
 * secret_name derives from the key, so that name has to stay the same for stored values to be
 * found.
 */
#include "store/mcp_server_store.h"

#include "base/time_stamps.h"
#include "common/json_parse.h"
#include "store/secret_commit.h"

#include <fmt/format.h>

namespace qm {

namespace {

    // The read method takes columns by position, so a change of this order must be made there too.
    // The trailing space lets a WHERE clause be appended.
    constexpr std::string_view SERVER_COLUMNS
        = "SELECT scope, project_id, server_id, config, discovery, discovered_at, updated_at FROM mcp_servers ";

    Json settings_json(McpServerConfig const& config)
    {
        // Leaves out env and headers, whose values must not land in the database row; write_row
        // hands them over as a secret change instead.
        return { { "transport", config.transport }, { "command", config.command }, { "args", config.args },
            { "url", config.url }, { "enabled", config.enabled }, { "trusted", config.trusted },
            { "reuse_scope", config.reuse_scope }, { "tool_allowlist", config.tool_allowlist },
            { "tool_denylist", config.tool_denylist }, { "source", config.source } };
    }

    NamedValues named_values(Json const& pairs)
    {
        NamedValues values;
        if (pairs.is_array()) {
            for (auto const& pair : pairs) {
                // An element that is not a pair of two strings is skipped, and the remaining pairs
                // are still read.
                if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                    values.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
            }
        }
        return values;
    }

    Json pairs_json(NamedValues const& values)
    {
        // Pairs in an array keep their order and repeated names, which an object would not.
        // Starting from an array makes an empty list [] rather than null.
        Json pairs = Json::array();
        for (auto const& [name, value] : values)
            pairs.push_back({ name, value });
        return pairs;
    }

}

std::string McpServers::secret_name(McpServerKey const& key) const
{
    // Server s1 of project p1 gets mcp:project:p1:s1. The project_secret_removals method builds
    // the beginning of this same form, so the two must change together.
    return fmt::format("mcp:{}:{}:{}", key.scope, key.project_id, key.server_id);
}

McpServer McpServers::read(Statement const& row) const
{
    McpServer server { .key = { row.text(0), row.text(1), row.text(2) },
        .discovered_at = row.optional_text(5),
        .updated_at = row.text(6) };
    // Settings that fail to parse leave the configuration at its defaults, and a missing setting
    // gets the fallback given here: a stored {} reads as an enabled, trusted stdio server with an
    // empty command.
    auto settings = parse_json(row.text(3), STORED_JSON_LIMITS).value_or(Json());
    if (settings.is_object()) {
        server.config.transport = settings.value("transport", "stdio");
        server.config.command = settings.value("command", "");
        server.config.args = settings.value("args", std::vector<std::string>());
        server.config.url = settings.value("url", "");
        server.config.enabled = settings.value("enabled", true);
        server.config.trusted = settings.value("trusted", true);
        server.config.reuse_scope = settings.value("reuse_scope", "conversation");
        server.config.tool_allowlist = settings.value("tool_allowlist", std::vector<std::string>());
        server.config.tool_denylist = settings.value("tool_denylist", std::vector<std::string>());
        server.config.source = settings.value("source", "manual");
    }
    if (auto discovery = row.optional_text(4)) {
        auto parsed = parse_json(*discovery, STORED_JSON_LIMITS).value_or(Json());
        if (parsed.is_object())
            server.discovery = std::move(parsed);
    }
    // A server without a stored secret reads as {}, which gives empty env and headers.
    auto secrets
        = parse_json(m_secrets.get(secret_name(server.key)).value_or("{}"), STORED_JSON_LIMITS).value_or(Json());
    if (secrets.is_object()) {
        server.config.env = named_values(secrets.value("env", Json()));
        server.config.headers = named_values(secrets.value("headers", Json()));
    }
    return server;
}

Result<std::vector<McpServer>> McpServers::list(Database& db, std::string_view scope, std::string_view project_id) const
{
    // The rowid settles the order of servers created at the same time stamp, as can happen when
    // save_all writes several.
    auto statement = QM_TRY(
        db.prepare(std::string(SERVER_COLUMNS) + "WHERE scope = ? AND project_id = ? ORDER BY created_at, rowid"));
    statement.bind(scope).bind(project_id);
    std::vector<McpServer> servers;
    while (QM_TRY(statement.step()))
        servers.push_back(read(statement));
    return servers;
}

Result<std::optional<McpServer>> McpServers::find(Database& db, McpServerKey const& key) const
{
    auto statement
        = QM_TRY(db.prepare(std::string(SERVER_COLUMNS) + "WHERE scope = ? AND project_id = ? AND server_id = ?"));
    statement.bind(key.scope).bind(key.project_id).bind(key.server_id);
    if (!QM_TRY(statement.step()))
        return std::optional<McpServer>();
    return std::optional(read(statement));
}

Result<SecretChange> McpServers::write_row(Database& db, McpServerKey const& key, McpServerConfig const& config) const
{
    auto now = utc_now();
    // On a conflict created_at, discovery and discovered_at keep their values, so a replaced
    // server holds its place in the list and its catalogue.
    QM_TRY(db.execute("INSERT INTO mcp_servers (scope, project_id, server_id, config, created_at, updated_at) VALUES "
                      "(?, ?, ?, ?, ?, ?) "
                      "ON CONFLICT (scope, project_id, server_id) DO UPDATE SET config = excluded.config, updated_at = "
                      "excluded.updated_at",
        key.scope, key.project_id, key.server_id, settings_json(config).dump(), now, now));
    // With no values left the change carries nullopt, as in remove, so values from an earlier
    // configuration do not stay behind.
    if (config.env.empty() && config.headers.empty())
        return SecretChange { secret_name(key), std::nullopt };
    return SecretChange { secret_name(key),
        Json { { "env", pairs_json(config.env) }, { "headers", pairs_json(config.headers) } }.dump() };
}

Result<void> McpServers::save(Database& db, McpServerKey const& key, McpServerConfig const& config) const
{
    return save_all(db, { { key, config } });
}

Result<void> McpServers::save_all(
    Database& db, std::vector<std::pair<McpServerKey, McpServerConfig>> const& servers) const
{
    auto transaction = QM_TRY(Transaction::begin(db));
    std::vector<SecretChange> changes;
    // A failing row returns from here before the commit, and no secret change has been handed over
    // by then.
    for (auto const& [key, config] : servers)
        changes.push_back(QM_TRY(write_row(db, key, config)));
    return commit_with_secrets(transaction, m_secrets, changes);
}

Result<void> McpServers::save_discovery(
    Database& db, McpServerKey const& key, Json const& discovery, std::string const& discovered_at) const
{
    // Leaves updated_at as it was, since the configuration did not change. For a key without a row
    // the update touches nothing.
    return db.execute(
        "UPDATE mcp_servers SET discovery = ?, discovered_at = ? WHERE scope = ? AND project_id = ? AND server_id = ?",
        discovery.dump(), discovered_at, key.scope, key.project_id, key.server_id);
}

Result<void> McpServers::remove(Database& db, McpServerKey const& key) const
{
    auto transaction = QM_TRY(Transaction::begin(db));
    QM_TRY(db.execute("DELETE FROM mcp_servers WHERE scope = ? AND project_id = ? AND server_id = ?", key.scope,
        key.project_id, key.server_id));
    return commit_with_secret(transaction, m_secrets, { secret_name(key), std::nullopt });
}

std::vector<SecretChange> McpServers::project_secret_removals(std::string_view project_id) const
{
    // The closing colon ends the project id, so the prefix for p1 does not match names of p10.
    return secret_removals(m_secrets, fmt::format("mcp:project:{}:", project_id));
}

Json to_json(McpServer const& server)
{
    auto const& config = server.config;
    // A stdio server needs a command and one of another transport needs a url; without it the
    // status is invalid. The env and headers values are left out of this record.
    bool usable = config.transport == "stdio" ? !config.command.empty() : !config.url.empty();
    return {
        { "scope", server.key.scope },
        { "server_id", server.key.server_id },
        { "transport", config.transport },
        { "source", config.source },
        { "command", config.command },
        { "args", config.args },
        { "url", config.url },
        { "launch_mode", "command" },
        { "npm_package", "" },
        { "reuse_scope", config.reuse_scope },
        { "enabled", config.enabled },
        { "trusted", config.trusted },
        { "tool_allowlist", config.tool_allowlist },
        { "tool_denylist", config.tool_denylist },
        { "status", usable ? "ready" : "invalid" },
    };
}

}

#pragma once

#include "mcp/mcp_config.h"
#include "secrets/secret_store.h"
#include "store/database.h"

#include <optional>
#include <string>
#include <vector>

namespace qm {

/// Where a server is: its scope, its project ("" for the global scope) and its id.
struct McpServerKey {
    std::string scope;
    std::string project_id;
    std::string server_id;
};

struct McpServer {
    McpServerKey key;
    McpServerConfig config;
    /// The capability catalogue of the last refresh, and when it was taken.
    std::optional<Json> discovery;
    std::optional<std::string> discovered_at;
    std::string updated_at;
};

/// The stored servers: their settings in the database, their environment and header values in
/// the secret store.
class McpServers {
public:
    explicit McpServers(SecretStore& secrets)
        : m_secrets(secrets)
    {
    }

    /// The servers of a scope (of the project, for the project scope), in the order they were added.
    Result<std::vector<McpServer>> list(Database&, std::string_view scope, std::string_view project_id) const;
    Result<std::optional<McpServer>> find(Database&, McpServerKey const&) const;
    /// Stores the configuration (a new server, or a replacement keeping its catalogue) with its
    /// environment and header values: all of it, or nothing.
    Result<void> save(Database&, McpServerKey const&, McpServerConfig const&) const;
    /// Stores several configurations as `save` does, all of them or none.
    Result<void> save_all(Database&, std::vector<std::pair<McpServerKey, McpServerConfig>> const&) const;
    Result<void> save_discovery(
        Database&, McpServerKey const&, Json const& discovery, std::string const& discovered_at) const;
    /// Deletes the server with its values, all or nothing.
    Result<void> remove(Database&, McpServerKey const&) const;
    /// The removal of a project's servers' values, to be committed with the project's deletion
    /// (the database drops their rows itself).
    std::vector<SecretChange> project_secret_removals(std::string_view project_id) const;

private:
    McpServer read(Statement const&) const;
    /// Writes the server's row and answers the change of its values, to be committed with it.
    Result<SecretChange> write_row(Database&, McpServerKey const&, McpServerConfig const&) const;
    std::string secret_name(McpServerKey const&) const;

    SecretStore& m_secrets;
};

/// The record the pages list.
Json to_json(McpServer const&);

}

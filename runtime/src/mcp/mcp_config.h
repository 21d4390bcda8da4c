#pragma once

#include "common/json.h"
#include "common/result.h"
#include "server/api_failure.h"

#include <string>
#include <utility>
#include <vector>

namespace qm {

using NamedValues = std::vector<std::pair<std::string, std::string>>;

/// The most servers one imported `mcpServers` document may hold.
inline constexpr std::size_t MAX_MCP_DOCUMENT_SERVERS = 100;

/// The value that stands for a hidden sensitive value; sent back, it keeps the stored one.
inline constexpr std::string_view MASKED_VALUE = "***";

/// One MCP server's configuration. Environment and header values are secrets and are kept apart
/// from the rest (see `McpSecrets`).
struct McpServerConfig {
    std::string transport;
    std::string command;
    std::vector<std::string> args;
    std::string url;
    NamedValues env;
    NamedValues headers;
    bool enabled { true };
    bool trusted { true };
    std::string reuse_scope { "conversation" };
    std::vector<std::string> tool_allowlist;
    std::vector<std::string> tool_denylist;
    std::string source { "manual" };
};

/// Reads a configuration entry in the form of an `mcpServers` entry of an MCP document: `type`
/// (or `transport`) "stdio", "sse" or "streamable_http" (inferred from `command` or `url` when
/// absent), `command`, `args`, `env`, `url`, `headers`, and this runtime's `enabled`, `trusted`
/// (true when absent), `reuse_scope`, `tool_allowlist` and `tool_denylist`. `loc` names the entry
/// in refusals. Lists and maps are bounded: 256 arguments, 256 environment variables or headers,
/// 1000 tool names.
Reply<McpServerConfig> read_mcp_entry(Json const& entry, std::vector<std::string> const& loc);
/// Checks the members every configuration needs (a command, or an http address).
Reply<void> check_mcp_config(McpServerConfig const&, std::vector<std::string> const& loc);

/// The entry as stored and shown; sensitive values masked unless `reveal`.
Json mcp_entry_json(McpServerConfig const&, bool reveal);
/// Names to values, masked unless `reveal`.
Json named_values_json(NamedValues const&, bool reveal);

/// The sent values with each masked one replaced by the stored value of its name; an error
/// names a masked value that has no stored value.
Reply<NamedValues> unmask(NamedValues const& sent, NamedValues const& stored, std::vector<std::string> const& loc);

/// Only a value that refers to a variable ("${NAME}") is shown as it is.
bool is_sensitive_value(std::string_view);

}

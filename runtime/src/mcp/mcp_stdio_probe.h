#pragma once

#include "mcp/mcp_config.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qm {

/// How to start a local MCP server.
struct StdioLaunch {
    std::string command;
    std::vector<std::string> args;
    /// Added to the runtime's own environment; a value "${NAME}" is replaced by `resolve(NAME)`.
    NamedValues env;
    std::function<std::optional<std::string>(std::string const&)> resolve;
    std::filesystem::path working_dir;
};

/// Starts the server directly (never through a shell) in a process group of its own, asks it over
/// MCP for its tools, prompts and resources, and ends it. Answers {tools, prompts, resources}.
Reply<Json> probe_stdio_server(StdioLaunch const&, std::chrono::milliseconds timeout);

}

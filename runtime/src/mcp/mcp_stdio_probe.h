#pragma once

#include "mcp/mcp_stdio_client.h"

#include <chrono>

namespace qm {

/// Starts the server, asks it over MCP for its tools, prompts and resources, and ends it.
/// Answers {tools, prompts, resources}; stops waiting once `give_up` is requested.
Reply<Json> probe_stdio_server(StdioLaunch const&, std::chrono::milliseconds timeout, std::stop_token give_up = {});

}

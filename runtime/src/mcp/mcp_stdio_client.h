#pragma once

#include "mcp/mcp_config.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>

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

/// A started local MCP server, spoken to in JSON-RPC messages, one per line, over its standard
/// input and output. The server is started directly (never through a shell) in a process group
/// of its own, which ends as a whole with this object. One thread at a time may use it.
class McpStdioSession {
public:
    using Clock = std::chrono::steady_clock;

    /// Starts the server and makes the MCP handshake before `deadline`. Every wait of the session
    /// for the server ends early once `give_up` is requested (the client went away, say).
    static Reply<std::unique_ptr<McpStdioSession>> open(
        StdioLaunch const&, Clock::time_point deadline, std::stop_token give_up = {});
    ~McpStdioSession();
    McpStdioSession(McpStdioSession const&) = delete;
    McpStdioSession& operator=(McpStdioSession const&) = delete;

    /// The result of a request; the server's other messages are passed over.
    Reply<Json> request(std::string const& method, Json params, Clock::time_point deadline);
    /// What the server said it offers when the session began.
    Json const& capabilities() const { return m_capabilities; }
    /// Whether the server's process still runs. Any thread may ask.
    bool running();

    McpStdioSession(pid_t, int input, int output);

private:
    Reply<void> send(Json const& message);
    Reply<std::string> read_line(std::string const& method, Clock::time_point deadline);

    pid_t m_pid;
    int m_input;
    int m_output;
    std::atomic<bool> m_exited { false };
    std::stop_token m_give_up;
    std::int64_t m_next_id { 1 };
    std::string m_buffer;
    Json m_capabilities = Json::object();
};

}

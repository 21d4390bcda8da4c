#pragma once

#include "mcp/mcp_stdio_client.h"
#include "server/api_failure.h"
#include "store/mcp_server_store.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qm {

class Store;
class EnvironmentVariables;
struct Run;
struct Project;

/// Who a connection belongs to: a server process is shared by the chats of a project (reuse
/// scope "project") or kept by one chat ("conversation").
struct McpConnectionOwner {
    McpServerKey server;
    std::string reuse_scope;
    std::string project_id;
    /// Empty for the reuse scope "project".
    std::string conversation_id;
};

/// One live connection as the connection list shows it.
struct McpConnectionState {
    std::string connection_id;
    McpConnectionOwner owner;
    /// "active" (runs use it), "idle" or "draining" (closing once its runs end).
    std::string state;
    bool healthy {};
    std::int64_t active_runs {};
    std::int64_t active_calls {};
};

/// How many connections are kept and for how long.
struct McpConnectionLimits {
    /// A connection that no run has held for this long ends.
    std::chrono::milliseconds idle_timeout { std::chrono::minutes(10) };
    /// How often idle connections are looked for.
    std::chrono::milliseconds reap_interval { std::chrono::seconds(30) };
    /// Processes of one server at once: a new owner takes the place of the longest idle one, and
    /// is refused when every one is held by runs.
    std::size_t per_server { 8 };
    /// The time idle connections are measured by (tests give their own).
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
};

/// The local MCP server processes that runs keep: one per server and owner, started when a run
/// first calls one of the server's tools and kept for the owner's later runs until it is closed,
/// stays idle beyond the time-out, makes room for another owner, or the runtime stops. A run
/// holds the connections it used until it ends; closing a connection that runs hold lets them
/// finish on it, and ends it after the last.
class McpConnections {
public:
    McpConnections(Store&, SecretStore&, EnvironmentVariables const&, McpConnectionLimits = {});
    /// Ends every server process.
    ~McpConnections();

    /// Calls a tool of the server the run's project knows by this id (its own, else a global one)
    /// and answers the call's result. None when there is no such server that may be started: an
    /// enabled, trusted, local one.
    std::optional<Reply<Json>> call_tool(
        Run const&, Project const&, std::string const& server_id, std::string const& tool, Json arguments);
    /// The run has ended: the connections it held are free of it.
    void release_run(std::string const& run_id);

    std::vector<McpConnectionState> list(McpServerKey const&);
    /// Closes one connection of the server; false when it has none of that id.
    bool close(McpServerKey const&, std::string const& connection_id);
    /// Closes every connection of the server (after its deletion or a change of its configuration too).
    void close_all(McpServerKey const&);
    /// Closes the connections of a deleted project or conversation.
    void close_owned_by(std::string const& project_or_conversation_id);
    /// Ends every server process at once.
    void stop_all();
    /// Ends the connections that no run has held for the idle time-out (a thread of this object
    /// calls it every `reap_interval`).
    void reap_idle();

private:
    struct Connection;
    void close_where(std::function<bool(Connection const&)> const&);
    /// Under m_mutex: the connection leaves the list now, or once its runs end.
    void close_locked(std::shared_ptr<Connection> const&, std::vector<std::shared_ptr<Connection>>& ended);

    Store& m_store;
    McpServers m_servers;
    EnvironmentVariables const& m_environment;
    McpConnectionLimits m_limits;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::condition_variable_any m_reaper_wake;
    std::jthread m_reaper;
};

/// How the runtime starts a stored local server in `working_dir`: a value "${NAME}" is taken from
/// the managed environment variables, else from the runtime's own environment.
StdioLaunch stdio_launch(McpServerConfig const&, EnvironmentVariables const&, std::filesystem::path working_dir);

}

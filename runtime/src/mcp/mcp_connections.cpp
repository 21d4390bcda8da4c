/*
 * Keeps local MCP server processes running between tool calls and decides which run may use which.
 * call_tool finds the server, picks or makes a connection under m_mutex, talks to the process
 * under that connection's own lock, then takes m_mutex again to record the outcome. The run stays
 * on the connection until release_run is called, and until then the connection cannot become idle.
 * A background thread calls reap_idle to end connections left idle too long. Processes are ended
 * by dropping the last reference to them, which is why several methods collect connections in a
 * list declared before the lock.
 */
#include "mcp/mcp_connections.h"

#include "base/random.h"
#include "settings/environment_variables.h"
#include "store/records.h"
#include "store/store.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

namespace qm {

namespace {

    // Covers starting the process and the call together: a start that takes 4 seconds leaves 11
    // for the answer.
    constexpr std::chrono::seconds CALL_TIMEOUT { 15 };

    // The id alone is not enough, since a project and the global scope may each have a server of
    // the same id.
    bool same_server(McpServerKey const& a, McpServerKey const& b)
    {
        return a.scope == b.scope && a.project_id == b.project_id && a.server_id == b.server_id;
    }

    // The reuse scope is part of the owner, so a server whose scope was changed gets a new
    // connection and does not join an old one.
    bool same_owner(McpConnectionOwner const& a, McpConnectionOwner const& b)
    {
        return same_server(a.server, b.server) && a.reuse_scope == b.reuse_scope && a.project_id == b.project_id
            && a.conversation_id == b.conversation_id;
    }

    // The denylist wins over the allowlist, and an empty allowlist admits every tool not denied.
    // With a and b allowed and b denied, only a may be called.
    bool tool_allowed(McpServerConfig const& config, std::string const& tool)
    {
        if (std::ranges::find(config.tool_denylist, tool) != config.tool_denylist.end())
            return false;
        return config.tool_allowlist.empty()
            || std::ranges::find(config.tool_allowlist, tool) != config.tool_allowlist.end();
    }

}

// Held by shared pointer, because a call in progress must be able to keep its connection after it
// has left the list.
struct McpConnections::Connection {
    std::string id;
    McpConnectionOwner owner;
    // Guarded by McpConnections::m_mutex.
    std::set<std::string> runs;
    // Calls waiting for their turn or under way. Keeps the connection from counting as idle when
    // its run was released before the call came back.
    std::int64_t calls {};
    /// When the last run let go of it (or it was made).
    std::chrono::steady_clock::time_point idle_since;
    // Set by close_locked while runs still hold the connection; new runs then pass it over.
    bool draining {};
    // Set when a call fails and no process is running; cleared when a later call on the same
    // connection manages to start one.
    bool failed {};
    // Null until the first call has started the process.
    std::shared_ptr<McpStdioSession> session;
    // One exchange with the server at a time; taken without m_mutex held.
    std::mutex exchange;
};

// The resolver keeps a reference to `environment`, which must therefore outlive the returned
// launch.
StdioLaunch stdio_launch(
    McpServerConfig const& config, EnvironmentVariables const& environment, std::filesystem::path working_dir)
{
    return { .command = config.command,
        .args = config.args,
        .env = config.env,
        .resolve = [&environment](std::string const& name) -> std::optional<std::string> {
            if (auto managed = environment.value(name))
                return managed;
            char const* inherited = std::getenv(name.c_str());
            // A variable that is set but empty gives an empty text; only an unset one gives none.
            return inherited ? std::optional<std::string>(inherited) : std::nullopt;
        },
        .working_dir = std::move(working_dir) };
}

McpConnections::McpConnections(
    Store& store, SecretStore& secrets, EnvironmentVariables const& environment, McpConnectionLimits limits)
    : m_store(store)
    , m_servers(secrets)
    , m_environment(environment)
    , m_limits(std::move(limits))
{
    // The local mutex guards nothing; the wait merely needs a lock. As the predicate is always
    // false, the wait returns false both after the interval and on a stop request, and
    // stop_requested tells the two apart.
    m_reaper = std::jthread([this](std::stop_token stop) {
        std::mutex mutex;
        std::unique_lock lock(mutex);
        while (
            !m_reaper_wake.wait_for(lock, stop, m_limits.reap_interval, [] { return false; }) && !stop.stop_requested())
            reap_idle();
    });
}

McpConnections::~McpConnections()
{
    m_reaper.request_stop();
    // Assigning an empty thread joins the old one, so reap_idle cannot run any more while the
    // connections are taken down.
    m_reaper = {};
    stop_all();
}

void McpConnections::reap_idle()
{
    std::vector<std::shared_ptr<Connection>> ended;
    std::lock_guard lock(m_mutex);
    auto now = m_limits.clock();
    // Walks a copy, because close_locked erases from m_connections.
    for (auto const& connection : std::vector(m_connections)) {
        // With the default limits, a connection released at 12:00:00 ends at the first look from
        // 12:10:00 on, so about 12:10:30 at the latest.
        if (connection->runs.empty() && connection->calls == 0 && now - connection->idle_since >= m_limits.idle_timeout)
            close_locked(connection, ended);
    }
}

// No value means there is no server here to start; a tool that is not allowed or a failed call is
// an answer with an error. m_mutex is not held while the process starts or works, so a slow server
// does not hold up calls to others.
std::optional<Reply<Json>> McpConnections::call_tool(
    Run const& run, Project const& project, std::string const& server_id, std::string const& tool, Json arguments)
{
    auto found = m_store.with([&](Database& db) -> Result<std::optional<McpServer>> {
        // The project's own server hides a global one of the same id, even when it is disabled:
        // the check below then answers none and does not fall back to the global one.
        if (auto own = QM_TRY(m_servers.find(db, { "project", project.id, server_id })))
            return own;
        return m_servers.find(db, { "global", "", server_id });
    });
    if (!found)
        return Reply<Json>(fail(500, found.error()));
    if (!*found || (*found)->config.transport != "stdio" || !(*found)->config.enabled || !(*found)->config.trusted)
        return std::nullopt;
    auto const& server = **found;
    if (!tool_allowed(server.config, tool))
        return Reply<Json>(fail(403, fmt::format("The tool {} of {} is not allowed", tool, server_id)));

    // The project is always the run's, also for a global server, so projects never share a
    // process. With reuse scope "project" the conversation stays empty, which makes all chats of
    // the project the same owner.
    McpConnectionOwner owner { .server = server.key,
        .reuse_scope = server.config.reuse_scope == "project" ? "project" : "conversation",
        .project_id = project.id,
        .conversation_id = server.config.reuse_scope == "project" ? "" : run.conversation_id };
    std::shared_ptr<Connection> connection;
    // NB: declared before the lock, so that ended processes are ended after it is released.
    std::vector<std::shared_ptr<Connection>> ended;
    {
        std::lock_guard lock(m_mutex);
        // A run goes on with a connection it holds, also one being closed; a new run takes one
        // that is not.
        auto held = std::ranges::find_if(m_connections,
            [&](auto const& each) { return same_owner(each->owner, owner) && each->runs.contains(run.id); });
        if (held == m_connections.end())
            held = std::ranges::find_if(m_connections,
                [&](auto const& each) { return same_owner(each->owner, owner) && !each->draining && !each->failed; });
        if (held != m_connections.end()) {
            connection = *held;
        } else {
            // A server keeps a bounded number of processes: the longest idle one makes room.
            std::vector<std::shared_ptr<Connection>> of_server;
            // Counts the connections of every owner, draining ones included, as their processes
            // still run.
            for (auto const& each : m_connections) {
                if (same_server(each->owner.server, owner.server))
                    of_server.push_back(each);
            }
            if (of_server.size() >= m_limits.per_server) {
                std::shared_ptr<Connection> oldest;
                for (auto const& each : of_server) {
                    if (each->runs.empty() && each->calls == 0 && (!oldest || each->idle_since < oldest->idle_since))
                        oldest = each;
                }
                if (!oldest)
                    return Reply<Json>(fail(503,
                        fmt::format("The MCP server {} already runs {} processes for other chats; try again when one "
                                    "of their runs has ended",
                            server_id, m_limits.per_server)));
                // No run holds it, so it leaves the list at once; its process ends when `ended` is
                // destroyed as this method returns.
                close_locked(oldest, ended);
            }
            connection = std::make_shared<Connection>();
            connection->id = random_uuid();
            connection->owner = owner;
            m_connections.push_back(connection);
        }
        // Both are recorded under the same lock as the search, so the connection cannot be taken
        // for idle before the exchange begins. A run counts once however many calls it makes.
        connection->runs.insert(run.id);
        ++connection->calls;
    }

    Reply<Json> result = fail(500, "The MCP server was not asked");
    {
        // m_mutex is taken inside this lock and never the other way round; reversing the order
        // somewhere could deadlock.
        std::lock_guard exchange(connection->exchange);
        // Set after the lock is taken, so time spent waiting behind another call is not charged to
        // this one.
        auto deadline = McpStdioSession::Clock::now() + CALL_TIMEOUT;
        std::shared_ptr<McpStdioSession> session;
        {
            // list reads the session under m_mutex, so it is read and set under it here as well.
            std::lock_guard lock(m_mutex);
            session = connection->session;
        }
        if (!session) {
            auto opened
                = McpStdioSession::open(stdio_launch(server.config, m_environment, project.canonical_path), deadline);
            if (opened) {
                session = std::move(*opened);
                std::lock_guard lock(m_mutex);
                connection->session = session;
                connection->failed = false;
            } else {
                result = std::unexpected(opened.error());
            }
        }
        if (session)
            result
                = session->request("tools/call", { { "name", tool }, { "arguments", std::move(arguments) } }, deadline);
    }

    {
        std::lock_guard lock(m_mutex);
        --connection->calls;
        // An error from a server that is still running leaves the connection usable for later
        // runs.
        if (!result && (!connection->session || !connection->session->running())) {
            // A server that cannot start or has gone is of no use to later runs.
            connection->failed = true;
            // The start failed, so the run lets go and its next call can begin with a fresh
            // connection. Other runs waiting on this one may still try to start it.
            if (!connection->session) {
                connection->runs.erase(run.id);
                if (connection->runs.empty())
                    close_locked(connection, ended);
            }
        }
    }
    return result;
}

void McpConnections::release_run(std::string const& run_id)
{
    std::vector<std::shared_ptr<Connection>> ended;
    {
        std::lock_guard lock(m_mutex);
        for (auto const& connection : std::vector(m_connections)) {
            // Skips connections this run did not hold and those that other runs still hold, so
            // releasing a run twice does nothing more.
            if (connection->runs.erase(run_id) == 0 || !connection->runs.empty())
                continue;
            connection->idle_since = m_limits.clock();
            if (connection->draining)
                close_locked(connection, ended);
        }
    }
}

std::vector<McpConnectionState> McpConnections::list(McpServerKey const& server)
{
    std::lock_guard lock(m_mutex);
    std::vector<McpConnectionState> states;
    for (auto const& connection : m_connections) {
        if (!same_server(connection->owner.server, server))
            continue;
        // A connection whose process has not been started yet counts as healthy unless a start has
        // failed.
        auto const& session = connection->session;
        states.push_back({ .connection_id = connection->id,
            .owner = connection->owner,
            .state = connection->draining  ? "draining"
                : connection->runs.empty() ? "idle"
                                           : "active",
            .healthy = !connection->failed && (!session || session->running()),
            .active_runs = static_cast<std::int64_t>(connection->runs.size()),
            .active_calls = connection->calls });
    }
    return states;
}

// Also true when runs still hold the connection and it is only marked as draining.
bool McpConnections::close(McpServerKey const& server, std::string const& connection_id)
{
    std::vector<std::shared_ptr<Connection>> ended;
    std::lock_guard lock(m_mutex);
    auto found = std::ranges::find_if(m_connections, [&](auto const& connection) {
        return connection->id == connection_id && same_server(connection->owner.server, server);
    });
    if (found == m_connections.end())
        return false;
    close_locked(*found, ended);
    return true;
}

void McpConnections::close_all(McpServerKey const& server)
{
    close_where([&](Connection const& connection) { return same_server(connection.owner.server, server); });
}

// The id is compared with project and conversation ids alike. The owner's project catches global
// servers used in a deleted project. Deleting one chat leaves a process shared by its project
// alone. The id must not be empty, or it would match every connection shared by a project.
void McpConnections::close_owned_by(std::string const& id)
{
    close_where([&](Connection const& connection) {
        return connection.owner.project_id == id || connection.owner.conversation_id == id
            || connection.owner.server.project_id == id;
    });
}

// `matches` is called with m_mutex held, so it must not call methods of this class that lock it.
void McpConnections::close_where(std::function<bool(Connection const&)> const& matches)
{
    std::vector<std::shared_ptr<Connection>> ended;
    std::lock_guard lock(m_mutex);
    for (auto const& connection : std::vector(m_connections)) {
        if (matches(*connection))
            close_locked(connection, ended);
    }
}

// Does not wait for runs as close_locked does: connections in use leave the list too. A call in
// progress still has its own reference, so its session lasts until that call is over.
void McpConnections::stop_all()
{
    std::vector<std::shared_ptr<Connection>> ended;
    {
        std::lock_guard lock(m_mutex);
        ended.swap(m_connections);
    }
}

void McpConnections::close_locked(
    std::shared_ptr<Connection> const& connection, std::vector<std::shared_ptr<Connection>>& ended)
{
    // Only runs are looked at, not calls. Draining is never undone; the connection is closed when
    // release_run removes its last run.
    if (!connection->runs.empty()) {
        connection->draining = true;
        return;
    }
    std::erase(m_connections, connection);
    ended.push_back(connection);
}

}

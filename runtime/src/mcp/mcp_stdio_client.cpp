/*
 * Starts a local MCP server as a child process and exchanges JSON-RPC lines with it over two
 * pipes. open() builds the environment, starts the process and makes the handshake through the
 * same request() that later callers use: send() writes one line, then read_line() is called until
 * the answer with the matching id comes. Bytes read past a line's end stay in m_buffer for the
 * next call, so the requests of a session have to follow one another. The destructor closes the
 * pipes, ends the process group and collects its leader.
 */
#include "mcp/mcp_stdio_client.h"

#include "common/json_parse.h"
#include "files/child_process.h"
#include "files/os_error.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qm {

namespace {

    constexpr char const* PROTOCOL_VERSION = "2025-03-26";
    // Bounds what read_line() gathers while no line end has come. The check runs before a read, so
    // the buffer can pass it by up to one chunk of 64 KiB.
    constexpr std::size_t MAX_LINE_BYTES = 8 * 1024 * 1024;

    // A NUL would end an entry early, so that the server would get less than is shown: a value
    // stored before such values were refused starts nothing.
    Reply<std::vector<std::string>> server_environment(StdioLaunch const& launch)
    {
        std::vector<std::string> entries;
        // Compares the part before '=', so that an inherited entry gives way to the launch's value
        // and the server does not get two entries of one name.
        auto overridden = [&](std::string_view entry) {
            auto name = entry.substr(0, entry.find('='));
            return std::ranges::any_of(launch.env, [&](auto const& pair) { return pair.first == name; });
        };
        for (char** entry = environ; *entry; ++entry) {
            if (!overridden(*entry))
                entries.emplace_back(*entry);
        }
        for (auto const& [name, value] : launch.env) {
            // "${TOKEN}" has 8 characters, so substr(2, 5) asks for TOKEN. "${}" has just 3 and is
            // passed on as it stands, as is a reference when there is no resolver; a name the
            // resolver does not know becomes an empty value.
            bool reference = value.starts_with("${") && value.ends_with("}") && value.size() > 3;
            auto resolved
                = reference && launch.resolve ? launch.resolve(value.substr(2, value.size() - 3)).value_or("") : value;
            if (name.find('\0') != std::string::npos || resolved.find('\0') != std::string::npos)
                return fail(422,
                    fmt::format("The environment variable {} of the server holds a NUL character; save it again "
                                "without one",
                        name.substr(0, name.find('\0'))));
            entries.push_back(name + "=" + resolved);
        }
        return entries;
    }

}

McpStdioSession::McpStdioSession(pid_t pid, int input, int output)
    : m_pid(pid)
    , m_input(input)
    , m_output(output)
{
}

McpStdioSession::~McpStdioSession()
{
    ::close(m_input);
    ::close(m_output);
    // The whole group goes, so that nothing the server started outlives it. NB: the leader is
    // collected only after that: until then its id, which names the group, cannot be given to
    // another process (and so to another group).
    ::kill(-m_pid, SIGTERM);
    // Gives the server about a second (50 waits of 20 ms) to end by itself, and less if its leader
    // exits sooner.
    for (int attempt = 0; attempt < 50 && running(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

bool McpStdioSession::running()
{
    if (m_exited)
        return false;
    // Asks without collecting the process: the destructor does that once the group was signalled.
    siginfo_t info {};
    // With WNOHANG, waitid also returns 0 when nothing has exited yet and then leaves si_pid at 0,
    // so the pid has to be compared as well.
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid)
        m_exited = true;
    return !m_exited;
}

Reply<std::unique_ptr<McpStdioSession>> McpStdioSession::open(
    StdioLaunch const& launch, Clock::time_point deadline, std::stop_token give_up)
{
    auto environment = QM_TRY(server_environment(launch));
    int to_server[2];
    int from_server[2];
    if (::pipe2(to_server, O_CLOEXEC) != 0)
        return fail(500, describe_os_error("pipe2", "", errno));
    if (::pipe2(from_server, O_CLOEXEC) != 0) {
        ::close(to_server[0]);
        ::close(to_server[1]);
        return fail(500, describe_os_error("pipe2", "", errno));
    }
    std::vector<std::string> arguments { launch.command };
    arguments.insert(arguments.end(), launch.args.begin(), launch.args.end());
    // The server's ends of the pipes are closed here as soon as it was started, or failed to
    // start: while this process held the writing end of from_server, read_line() would not see the
    // end of the output when the server exits.
    auto pid = start_child_process({ .arguments = std::move(arguments),
        .environment = std::move(environment),
        .input = to_server[0],
        .output = from_server[1],
        .discard_errors = true,
        .working_dir = launch.working_dir,
        .own_process_group = true });
    ::close(to_server[0]);
    ::close(from_server[1]);
    if (!pid) {
        ::close(to_server[1]);
        ::close(from_server[0]);
        return fail(422, fmt::format("The command {} cannot be started: {}", launch.command, pid.error()));
    }
    // From here the session owns both descriptors and the process, so a handshake that fails below
    // also ends the server.
    auto session = std::make_unique<McpStdioSession>(*pid, to_server[1], from_server[0]);
    // Set before the first request, so that the handshake can be given up too.
    session->m_give_up = std::move(give_up);
    auto initialized = QM_TRY(session->request("initialize",
        { { "protocolVersion", PROTOCOL_VERSION }, { "capabilities", Json::object() },
            { "clientInfo", { { "name", "quillmere-runtime" }, { "version", "1" } } } },
        deadline));
    // A notification carries no id and gets no answer, so nothing is read after it.
    QM_TRY(session->send({ { "jsonrpc", "2.0" }, { "method", "notifications/initialized" } }));
    session->m_capabilities = initialized.value("capabilities", Json::object());
    return session;
}

Reply<void> McpStdioSession::send(Json const& message)
{
    // dump() without an indent escapes line breaks inside strings, so the one added here is the
    // only one and ends the message.
    auto line = message.dump() + "\n";
    std::size_t offset = 0;
    while (offset < line.size()) {
        auto written = ::write(m_input, line.data() + offset, line.size() - offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(502, "The MCP server closed its input before the exchange ended");
        // A pipe may take just part of the line; the next round goes on from there.
        offset += static_cast<std::size_t>(written);
    }
    return {};
}

Reply<Json> McpStdioSession::request(std::string const& method, Json params, Clock::time_point deadline)
{
    // Ids are not used twice, so a late answer to a request that timed out is told apart and
    // skipped by a later one.
    auto id = m_next_id++;
    QM_TRY(send({ { "jsonrpc", "2.0" }, { "id", id }, { "method", method }, { "params", std::move(params) } }));
    while (true) {
        auto line = QM_TRY(read_line(method, deadline));
        auto parsed = parse_json(line);
        // NB: such a message's id is unknown, but it is most likely the answer: waiting on would only time out.
        if (!parsed && parsed.error().beyond_limits)
            return fail(502, fmt::format("The MCP server sent a message that holds {}", parsed.error().text));
        auto message = std::move(parsed).value_or(Json());
        // Passes over lines that are not JSON (they became null above), answers to other ids, and
        // the server's own requests and notifications. The latter have a "method", and a request
        // among them may happen to use the same id.
        if (!message.is_object() || message.value("id", Json()) != Json(id) || message.contains("method"))
            continue;
        if (auto failure = message.find("error"); failure != message.end())
            return fail(502,
                fmt::format("The MCP server refused {}: {}", method,
                    failure->is_object() ? failure->value("message", failure->dump()) : failure->dump()));
        return message.value("result", Json::object());
    }
}

Reply<std::string> McpStdioSession::read_line(std::string const& method, Clock::time_point deadline)
{
    while (true) {
        // Looked at before the deadline, so a line that has already arrived is returned even when
        // time is up.
        if (auto end = m_buffer.find('\n'); end != std::string::npos) {
            auto line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        if (m_buffer.size() > MAX_LINE_BYTES)
            return fail(502, "The MCP server sent a message larger than this runtime reads");
        // Rounded down to whole milliseconds: with less than one left, the wait is over.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return fail(504, fmt::format("The MCP server did not answer {} in time", method));
        if (m_give_up.stop_requested())
            return fail(503, fmt::format("The wait for the MCP server's answer to {} was given up", method));
        // NB: one who may give up is looked at again every tenth of a second.
        if (m_give_up.stop_possible())
            left = std::min<long long>(left, 100);
        pollfd ready { .fd = m_output, .events = POLLIN, .revents = 0 };
        int polled = ::poll(&ready, 1, static_cast<int>(left));
        // A timeout of the poll and an interrupted one both go back to the top, where the deadline
        // and the stop request decide.
        if (polled <= 0)
            continue;
        char chunk[65536];
        auto count = ::read(m_output, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return fail(502, fmt::format("The MCP server ended before it answered {}", method));
        m_buffer.append(chunk, static_cast<std::size_t>(count));
    }
}

}

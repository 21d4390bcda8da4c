#include "mcp/mcp_stdio_probe.h"

#include "files/child_process.h"
#include "files/os_error.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qm {

namespace {

    using Clock = std::chrono::steady_clock;

    constexpr char const* PROTOCOL_VERSION = "2025-03-26";
    constexpr std::size_t MAX_LINE_BYTES = 8 * 1024 * 1024;

    class FileDescriptor {
    public:
        explicit FileDescriptor(int fd = -1)
            : m_fd(fd)
        {
        }
        FileDescriptor(FileDescriptor&& other) noexcept
            : m_fd(std::exchange(other.m_fd, -1))
        {
        }
        FileDescriptor& operator=(FileDescriptor&&) = delete;
        ~FileDescriptor() { reset(); }
        int get() const { return m_fd; }
        void reset()
        {
            if (m_fd >= 0)
                ::close(std::exchange(m_fd, -1));
        }

    private:
        int m_fd;
    };

    // One started server: JSON-RPC messages, one per line, over its standard input and output.
    class ServerProcess {
    public:
        ServerProcess(pid_t pid, FileDescriptor input, FileDescriptor output, Clock::time_point deadline)
            : m_pid(pid)
            , m_input(std::move(input))
            , m_output(std::move(output))
            , m_deadline(deadline)
        {
        }

        ServerProcess(ServerProcess&& other) noexcept
            : m_pid(std::exchange(other.m_pid, -1))
            , m_input(std::move(other.m_input))
            , m_output(std::move(other.m_output))
            , m_deadline(other.m_deadline)
            , m_buffer(std::move(other.m_buffer))
        {
        }
        ServerProcess& operator=(ServerProcess&&) = delete;

        ~ServerProcess()
        {
            if (m_pid <= 0)
                return;
            m_input.reset();
            // The whole group goes, so that nothing the server started outlives the probe.
            ::kill(-m_pid, SIGTERM);
            for (int attempt = 0; attempt < 50; ++attempt) {
                if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }

        Reply<void> send(Json const& message)
        {
            auto line = message.dump() + "\n";
            std::size_t offset = 0;
            while (offset < line.size()) {
                auto written = ::write(m_input.get(), line.data() + offset, line.size() - offset);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    return fail(502, "The MCP server closed its input before the exchange ended");
                offset += static_cast<std::size_t>(written);
            }
            return {};
        }

        /// The result of the request with this id; other messages of the server are passed over.
        Reply<Json> call(int id, std::string const& method, Json params)
        {
            QM_TRY(send({ { "jsonrpc", "2.0" }, { "id", id }, { "method", method }, { "params", std::move(params) } }));
            while (true) {
                auto line = QM_TRY(read_line(method));
                auto message = Json::parse(line, nullptr, false);
                if (!message.is_object() || message.value("id", Json()) != Json(id) || message.contains("method"))
                    continue;
                if (auto failure = message.find("error"); failure != message.end())
                    return fail(502,
                        fmt::format("The MCP server refused {}: {}", method,
                            failure->is_object() ? failure->value("message", failure->dump()) : failure->dump()));
                return message.value("result", Json::object());
            }
        }

    private:
        Reply<std::string> read_line(std::string const& method)
        {
            while (true) {
                if (auto end = m_buffer.find('\n'); end != std::string::npos) {
                    auto line = m_buffer.substr(0, end);
                    m_buffer.erase(0, end + 1);
                    return line;
                }
                if (m_buffer.size() > MAX_LINE_BYTES)
                    return fail(502, "The MCP server sent a message larger than this runtime reads");
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
                if (left <= 0)
                    return fail(504, fmt::format("The MCP server did not answer {} in time", method));
                pollfd ready { .fd = m_output.get(), .events = POLLIN, .revents = 0 };
                int polled = ::poll(&ready, 1, static_cast<int>(left));
                if (polled < 0 && errno == EINTR)
                    continue;
                if (polled <= 0)
                    continue;
                char chunk[65536];
                auto count = ::read(m_output.get(), chunk, sizeof chunk);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    return fail(502, fmt::format("The MCP server ended before it answered {}", method));
                m_buffer.append(chunk, static_cast<std::size_t>(count));
            }
        }

        pid_t m_pid;
        FileDescriptor m_input;
        FileDescriptor m_output;
        Clock::time_point m_deadline;
        std::string m_buffer;
    };

    std::vector<std::string> server_environment(StdioLaunch const& launch)
    {
        std::vector<std::string> entries;
        auto overridden = [&](std::string_view entry) {
            auto name = entry.substr(0, entry.find('='));
            return std::ranges::any_of(launch.env, [&](auto const& pair) { return pair.first == name; });
        };
        for (char** entry = environ; *entry; ++entry) {
            if (!overridden(*entry))
                entries.emplace_back(*entry);
        }
        for (auto const& [name, value] : launch.env) {
            bool reference = value.starts_with("${") && value.ends_with("}") && value.size() > 3;
            auto resolved
                = reference && launch.resolve ? launch.resolve(value.substr(2, value.size() - 3)).value_or("") : value;
            entries.push_back(name + "=" + resolved);
        }
        return entries;
    }

    Reply<ServerProcess> start(StdioLaunch const& launch, Clock::time_point deadline)
    {
        int to_server[2];
        int from_server[2];
        if (::pipe2(to_server, O_CLOEXEC) != 0)
            return fail(500, describe_os_error("pipe2", "", errno));
        FileDescriptor server_input(to_server[0]), input(to_server[1]);
        if (::pipe2(from_server, O_CLOEXEC) != 0)
            return fail(500, describe_os_error("pipe2", "", errno));
        FileDescriptor output(from_server[0]), server_output(from_server[1]);

        std::vector<std::string> arguments { launch.command };
        arguments.insert(arguments.end(), launch.args.begin(), launch.args.end());
        // The whole group is ended after the probe, so that nothing the server starts outlives it.
        auto pid = start_child_process({ .arguments = std::move(arguments),
            .environment = server_environment(launch),
            .input = server_input.get(),
            .output = server_output.get(),
            .discard_errors = true,
            .working_dir = launch.working_dir,
            .own_process_group = true });
        if (!pid)
            return fail(422, fmt::format("The command {} cannot be started: {}", launch.command, pid.error()));
        return ServerProcess(*pid, std::move(input), std::move(output), deadline);
    }

    // The named members of each entry of a listing.
    Json entries(Json const& result, char const* list, std::vector<char const*> const& fields)
    {
        Json items = Json::array();
        for (auto const& entry : result.value(list, Json::array())) {
            if (!entry.is_object())
                continue;
            Json item = Json::object();
            for (auto field : fields) {
                if (entry.contains(field) && entry[field].is_string())
                    item[field] = entry[field];
            }
            items.push_back(std::move(item));
        }
        return items;
    }

}

Reply<Json> probe_stdio_server(StdioLaunch const& launch, std::chrono::milliseconds timeout)
{
    auto server = QM_TRY(start(launch, Clock::now() + timeout));
    auto initialized = QM_TRY(server.call(1, "initialize",
        { { "protocolVersion", PROTOCOL_VERSION }, { "capabilities", Json::object() },
            { "clientInfo", { { "name", "quillmere-runtime" }, { "version", "1" } } } }));
    QM_TRY(server.send({ { "jsonrpc", "2.0" }, { "method", "notifications/initialized" } }));
    auto capabilities = initialized.value("capabilities", Json::object());
    Json discovery { { "tools", Json::array() }, { "prompts", Json::array() }, { "resources", Json::array() } };
    if (capabilities.contains("tools"))
        discovery["tools"]
            = entries(QM_TRY(server.call(2, "tools/list", Json::object())), "tools", { "name", "description" });
    if (capabilities.contains("prompts"))
        discovery["prompts"]
            = entries(QM_TRY(server.call(3, "prompts/list", Json::object())), "prompts", { "name", "description" });
    if (capabilities.contains("resources"))
        discovery["resources"]
            = entries(QM_TRY(server.call(4, "resources/list", Json::object())), "resources", { "uri", "name" });
    return discovery;
}

}

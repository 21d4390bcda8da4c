/*
 * Runs the runtime binary as a child process and talks to it over HTTP, so tests exercise it from
 * the outside. A spawn builds a controlled environment and joins the child's output to a pipe;
 * starting waits for the listening line, then hands the pipe to a reader thread that runs until
 * the child exits. Requests go to the port read from that line, so a successful start() must come
 * first. Waits on output, opened targets, streams and polled state are bounded by HANG_LIMIT. The
 * free functions at the end set up a project with a conversation and turn files and events into
 * values that tests can compare.
 */
#include "runtime_harness.h"

#include "common/null_terminated.h"
#include "raw_client.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    constexpr int HANG_MILLISECONDS = static_cast<int>(std::chrono::milliseconds(HANG_LIMIT).count());

}

// mkdtemp replaces the trailing X characters in place, which is why it gets the string's own
// buffer. The path is stored in canonical form, so it contains no symbolic links even when the
// system's temporary folder is reached through one.
TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (fs::temp_directory_path() / "qm-runtime-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = fs::canonical(pattern);
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

// A missing header and one sent with an empty value both come back as "".
std::string HttpReply::header(std::string const& name) const
{
    auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
}

// Prepares the data folder with a small shell script that spawn() passes to the runtime as its
// opener. Each call of the script appends its first argument as one line to opened.txt, which
// wait_for_opened() reads back.
RuntimeProcess::RuntimeProcess(fs::path data_dir, std::map<std::string, std::string> extra_environment)
    : m_data_dir(std::move(data_dir))
    , m_extra_environment(std::move(extra_environment))
{
    fs::create_directories(m_data_dir);
    auto opener = m_data_dir / "record-opened.sh";
    write_file(opener, fmt::format("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{}'\n", (m_data_dir / "opened.txt").string()));
    // A newly written file has no execute permission, so the script could not be run without this.
    fs::permissions(opener, fs::perms::owner_all);
}

// A std::thread destroyed while joinable terminates the program; stop() joins the reader as well
// as ending the child.
RuntimeProcess::~RuntimeProcess()
{
    if (m_pid > 0)
        stop();
}

// Starts the child and returns the read end of its output pipe, which the caller must close. Sets
// m_pid but does not wait for the child to be ready.
int RuntimeProcess::spawn()
{
    std::map<std::string, std::string> settings { { "QUILLMERE_DATA_DIR", m_data_dir.string() },
        { "QUILLMERE_RUNTIME_PORT", "0" }, { "QUILLMERE_RUNTIME_ALLOWED_ORIGINS", TEST_ORIGIN },
        { "QUILLMERE_RUNTIME_OPENER", (m_data_dir / "record-opened.sh").string() } };
    // The test's own values replace these and the inherited ones.
    for (auto const& [name, value] : m_extra_environment)
        settings[name] = value;
    // Inherited QUILLMERE_ variables are dropped, so the shell running the tests cannot change the
    // outcome. Other names that settings also defines are skipped to avoid duplicates: "PATH=/bin"
    // is cut at the '=' and looked up as "PATH".
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view variable(*entry);
        if (!variable.starts_with("QUILLMERE_")
            && !settings.contains(std::string(variable.substr(0, variable.find('=')))))
            environment.emplace_back(variable);
    }
    for (auto const& [name, value] : settings)
        environment.push_back(name + "=" + value);
    auto envp = null_terminated(environment);

    int pipe_ends[2];
    // With O_CLOEXEC the child loses both original ends on exec. The copies made by dup2 on stdout
    // and stderr do not inherit the flag and stay open.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    std::string binary = QM_RUNTIME_BINARY;
    char* argv[] = { binary.data(), nullptr };
    int failure = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or reads would never report end of file after the
    // child exits.
    close(pipe_ends[1]);
    if (failure != 0) {
        close(pipe_ends[0]);
        // Marks that no child exists, so that stop() and the destructor do not signal or wait for
        // one.
        m_pid = -1;
        throw std::runtime_error("posix_spawn(" + binary + ") failed");
    }
    return pipe_ends[0];
}

// For tests in which the runtime should refuse to start. Returns the raw waitpid status if the
// child ended, to be read with WIFEXITED and WEXITSTATUS, or nullopt if it began listening after
// all. In that case the child keeps running until stop(), and m_port is left unset.
std::optional<int> RuntimeProcess::start_expecting_exit()
{
    int output = spawn();
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    // The search covers all text so far because one read may end in the middle of the phrase, such
    // as "listen" followed by "ing on".
    while (text.find("listening on") == std::string::npos) {
        pollfd waiting { output, POLLIN, 0 };
        if (poll(&waiting, 1, HANG_MILLISECONDS) <= 0 || (count = read(output, buffer, sizeof buffer)) <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    {
        std::lock_guard lock(m_output_mutex);
        m_output = text;
    }
    if (text.find("listening on") != std::string::npos) {
        // Later output is discarded, but must still be read: a full pipe would block the child.
        m_reader = std::thread([output] {
            char rest[4096];
            while (read(output, rest, sizeof rest) > 0) { }
            close(output);
        });
        return std::nullopt;
    }
    close(output);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
}

// The ASSERT macros only return from this function, so a failed start does not throw and the
// calling test continues unless it checks for fatal failures.
void RuntimeProcess::start()
{
    // The first line names the port; everything after it is drained so the runtime never blocks.
    int output = spawn();
    std::string first_line;
    // Reading single bytes stops exactly after the newline and leaves later output in the pipe for
    // the reader thread.
    char byte = 0;
    while (first_line.find('\n') == std::string::npos) {
        pollfd waiting { output, POLLIN, 0 };
        ASSERT_GT(poll(&waiting, 1, HANG_MILLISECONDS), 0) << "the runtime printed nothing";
        ASSERT_EQ(read(output, &byte, 1), 1) << "the runtime ended at start:\n" << first_line;
        first_line += byte;
    }
    {
        std::lock_guard lock(m_output_mutex);
        m_output = first_line;
    }
    constexpr std::string_view LISTENING = "quillmere-runtime listening on http://127.0.0.1:";
    ASSERT_TRUE(first_line.starts_with(LISTENING)) << first_line;
    m_port = std::atoi(first_line.c_str() + LISTENING.size());
    ASSERT_GT(m_port, 0) << first_line;
    m_reader = std::thread([this, output] {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = read(output, buffer, sizeof buffer)) > 0) {
            // The lock covers only the append, not the blocking read, so output() can take a copy
            // while the child is silent.
            std::lock_guard lock(m_output_mutex);
            m_output.append(buffer, static_cast<std::size_t>(count));
        }
        close(output);
    });
}

// Ends the child without giving it a chance to clean up. stop() then reaps it and joins the
// reader; its SIGTERM has no effect on a process already killed.
void RuntimeProcess::kill_abruptly()
{
    kill(m_pid, SIGKILL);
    stop();
}

// Returns the raw waitpid status, or -1 if no child is running, which makes a second call
// harmless. The reader finishes once the exited child's end of the pipe is closed, so after the
// join m_output holds everything start() and its reader collected.
int RuntimeProcess::stop()
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    if (m_reader.joinable())
        m_reader.join();
    return status;
}

std::string RuntimeProcess::output() const
{
    std::lock_guard lock(m_output_mutex);
    return m_output;
}

// Returns everything printed so far, whether the text appeared or the time ran out, so the caller
// must still check for it.
std::string RuntimeProcess::wait_for_output(std::string const& text) const
{
    auto deadline = std::chrono::steady_clock::now() + HANG_LIMIT;
    while (true) {
        auto printed = output();
        if (printed.find(text) != std::string::npos || std::chrono::steady_clock::now() >= deadline)
            return printed;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A missing opened.txt counts as no targets. The result may hold more than count entries, or fewer
// if the deadline passes first.
std::vector<std::string> RuntimeProcess::wait_for_opened(std::size_t count) const
{
    auto deadline = std::chrono::steady_clock::now() + HANG_LIMIT;
    while (true) {
        std::vector<std::string> targets;
        std::ifstream file(m_data_dir / "opened.txt");
        for (std::string line; std::getline(file, line);)
            targets.push_back(line);
        if (targets.size() >= count || std::chrono::steady_clock::now() >= deadline)
            return targets;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A body of nullopt sends no JSON at all, while a Json null is sent as the text "null".
HttpReply RuntimeProcess::request(
    std::string const& method, std::string const& path, std::optional<Json> body, httplib::Headers headers) const
{
    return send(method, path, body ? std::optional(body->dump()) : std::nullopt, std::move(headers));
}

// Sends the body exactly as given, so it need not be valid JSON.
HttpReply RuntimeProcess::write_text(std::string const& method, std::string const& path, std::string const& body) const
{
    return send(method, path, body, { { TOKEN_HEADER, token() } });
}

HttpReply RuntimeProcess::send(
    std::string const& method, std::string const& path, std::optional<std::string> body, httplib::Headers headers) const
{
    httplib::Client client("127.0.0.1", m_port);
    // NB: a large body waits for a busy runtime to read it, as its reply does.
    client.set_write_timeout(HANG_LIMIT);
    client.set_read_timeout(HANG_LIMIT);
    // Without an Origin the request gets TEST_ORIGIN. An empty Origin is a marker for sending
    // none, and any other value goes out unchanged.
    if (!headers.contains("Origin"))
        headers.emplace("Origin", TEST_ORIGIN);
    else if (headers.find("Origin")->second.empty())
        headers.erase("Origin");
    std::string text = body.value_or("");
    std::string type = body ? "application/json" : "";
    // GET and OPTIONS ignore the body, and any method not named here is sent as OPTIONS.
    httplib::Result result = method == "GET" ? client.Get(path, headers)
        : method == "POST"                   ? client.Post(path, headers, text, type)
        : method == "PUT"                    ? client.Put(path, headers, text, type)
        : method == "PATCH"                  ? client.Patch(path, headers, text, type)
        : method == "DELETE"                 ? client.Delete(path, headers, text, type)
                                             : client.Options(path, headers);
    // Only a failed exchange throws; HTTP error statuses are returned for the test to inspect.
    if (!result)
        throw std::runtime_error(fmt::format("{} {} failed: {}", method, path, httplib::to_string(result.error())));
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of
    // throwing.
    return { result->status, result->headers, result->body, Json::parse(result->body, nullptr, false) };
}

HttpReply RuntimeProcess::open_preview(std::string const& target, httplib::Headers headers) const
{
    if (!headers.contains("Origin"))
        headers.emplace("Origin", "");
    auto with_host = [&](std::string const& host) {
        auto sent = headers;
        sent.emplace("Host", host);
        return sent;
    };
    auto shared = request("GET", target, std::nullopt, with_host(fmt::format("localhost:{}", m_port)));
    auto location = shared.header("Location");
    if (shared.status != 307 || !location.starts_with("http://"))
        return shared;
    auto slash = location.find('/', 7);
    return request("GET", location.substr(slash), std::nullopt, with_host(location.substr(7, slash - 7)));
}

// Asked for anew on each call, so a restarted runtime is never sent a token remembered from
// before.
std::string RuntimeProcess::token() const { return get("/runtime/request-token").json.at("token").get<std::string>(); }

HttpReply RuntimeProcess::write(std::string const& method, std::string const& path, std::optional<Json> body) const
{
    return request(method, path, std::move(body), { { TOKEN_HEADER, token() } });
}

// Posts one multipart part named "file". It uses its own client because send() labels every body
// as JSON.
HttpReply RuntimeProcess::upload(std::string const& path, std::string const& file_name, std::string const& content_type,
    std::string const& bytes) const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_write_timeout(HANG_LIMIT);
    client.set_read_timeout(HANG_LIMIT);
    httplib::MultipartFormDataItems items { { "file", bytes, file_name, content_type } };
    auto result = client.Post(path, { { TOKEN_HEADER, token() }, { "Origin", TEST_ORIGIN } }, items);
    if (!result)
        throw std::runtime_error(fmt::format("upload to {} failed", path));
    return { result->status, result->headers, result->body, Json::parse(result->body, nullptr, false) };
}

// Includes the event named last in the result. Calling back() is valid because the predicate runs
// only after an event was added.
std::vector<StreamEvent> RuntimeProcess::read_stream(std::string const& path, std::string const& last) const
{
    return read_stream_until(path, [&](std::vector<StreamEvent> const& events) { return events.back().name == last; });
}

// Collects events until done accepts the list. The result of Get is not examined, since stopping
// on purpose also counts as an error there; a stream that ends or times out early therefore
// returns the events gathered so far.
std::vector<StreamEvent> RuntimeProcess::read_stream_until(std::string const& path,
    std::function<bool(std::vector<StreamEvent> const&)> const& done, std::function<void()> const& on_data) const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(HANG_LIMIT);
    std::vector<StreamEvent> events;
    std::string pending;
    bool first = true;
    client.Get(path, { { "Origin", TEST_ORIGIN } }, [&](char const* data, std::size_t length) {
        // on_data runs once, when the first bytes arrive and before they are parsed.
        if (std::exchange(first, false) && on_data)
            on_data();
        pending.append(data, length);
        // Network chunks need not match events, so an unfinished block stays in pending. With
        // "event: a\ndata: 1\n\nev" the boundary is 16, and erasing 18 characters leaves "ev" for
        // the next chunk.
        for (auto boundary = pending.find("\n\n"); boundary != std::string::npos; boundary = pending.find("\n\n")) {
            std::istringstream block(pending.substr(0, boundary));
            pending.erase(0, boundary + 2);
            StreamEvent event;
            bool has_data = false;
            for (std::string line; std::getline(block, line);) {
                if (line.starts_with("event: "))
                    event.name = line.substr(7);
                else if (line.starts_with("data: ")) {
                    event.data = Json::parse(line.substr(6), nullptr, false);
                    has_data = true;
                }
            }
            // Blocks without a data line, such as keep-alive comments, are not events.
            if (!has_data)
                continue;
            events.push_back(std::move(event));
            // Returning false ends the request; blocks still waiting in pending are dropped.
            if (done(events))
                return false;
        }
        return true;
    });
    return events;
}

// Polls the path until ready accepts the reply. A timeout records a test failure without throwing
// and returns the last reply.
Json RuntimeProcess::wait_until(std::string const& path, std::function<bool(Json const&)> const& ready) const
{
    auto deadline = std::chrono::steady_clock::now() + HANG_LIMIT;
    Json last;
    while (std::chrono::steady_clock::now() < deadline) {
        last = get(path).json;
        if (ready(last))
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "GET " << path << " never reached the expected state; last reply: " << last.dump();
    return last;
}

// Creates the folder with a readme, opens it as a project, applies the permission preset and then
// starts a conversation. A wrong status is recorded with the reply body and does not stop the
// function, but a missing id makes get throw.
Workspace open_workspace(RuntimeProcess const& runtime, fs::path const& folder, std::string const& preset)
{
    fs::create_directories(folder);
    write_file(folder / "README.md", "# Sample project\n\nFirst line of the readme.\n");
    auto opened = runtime.write("POST", "/projects/open", Json { { "path", folder.string() } });
    EXPECT_EQ(opened.status, 200) << opened.body;
    Workspace workspace { opened.json["project"]["id"].get<std::string>(), "" };
    auto policy = runtime.write(
        "PUT", "/projects/" + workspace.project_id + "/permission-policy", Json { { "preset", preset } });
    EXPECT_EQ(policy.status, 200) << policy.body;
    auto created = runtime.write("POST", "/projects/" + workspace.project_id + "/conversations", Json::object());
    EXPECT_EQ(created.status, 200) << created.body;
    workspace.conversation_id = created.json["id"].get<std::string>();
    return workspace;
}

// Returns the id of the run that the message started.
std::string send_message(RuntimeProcess const& runtime, std::string const& conversation_id, std::string const& content)
{
    auto sent = runtime.write("POST", "/conversations/" + conversation_id + "/messages",
        Json { { "content", content }, { "capability_refs", Json::array() }, { "attachment_ids", Json::array() } });
    EXPECT_EQ(sent.status, 200) << sent.body;
    return sent.json["run"]["id"].get<std::string>();
}

std::vector<std::string> event_names(std::vector<StreamEvent> const& events)
{
    std::vector<std::string> names;
    for (auto const& event : events)
        names.push_back(event.name);
    return names;
}

// Joins the text pieces in the order they arrived; every assistant_delta must carry payload.text.
std::string streamed_text(std::vector<StreamEvent> const& events)
{
    std::string text;
    for (auto const& event : events) {
        if (event.name == "assistant_delta")
            text += event.data["payload"]["text"].get<std::string>();
    }
    return text;
}

// Replaces existing content; the parent folder must already exist.
void write_file(fs::path const& path, std::string const& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// A missing file gives a JSON null, while an empty one gives an empty object, so tests can tell
// them apart.
Json env_file_entries(fs::path const& path)
{
    if (!fs::exists(path))
        return nullptr;
    Json entries = Json::object();
    std::istringstream text(read_file(path));
    for (std::string line; std::getline(text, line);) {
        if (line.empty() || line.starts_with('#'))
            continue;
        auto equals = line.find('=');
        // Only the first '=' separates, so "KEY=a=b" stores "a=b". A line without one becomes a
        // name with an empty value, and a repeated name keeps its last value.
        entries[line.substr(0, equals)] = equals == std::string::npos ? "" : line.substr(equals + 1);
    }
    return entries;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Empty lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> text_lines(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

}

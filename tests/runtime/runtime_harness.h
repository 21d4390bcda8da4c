#pragma once

#include "common/json.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace qm::test {

/// The origin the tests' requests come from; the runtime is told to allow it.
inline constexpr char const* TEST_ORIGIN = "http://page.test:5173";
inline constexpr char const* TOKEN_HEADER = "X-Quillmere-Request-Token";

/// A 3×2 PNG image.
inline std::string const SMALL_PNG("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03"
                                   "\x00\x00\x00\x02\x08\x02\x00\x00\x00\x12\x16\xf1\x4d"
                                   "\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x41\x30\xfa\x3f\x03"
                                   "\x00\x3e\xd5\x05\xfb\xa8\x2e\x2f\x4d"
                                   "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

/// A folder under the system's temporary folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// One reply: status, headers and the body parsed as JSON (discarded when it is not JSON).
struct HttpReply {
    int status {};
    httplib::Headers headers;
    std::string body;
    Json json;

    std::string header(std::string const& name) const;
    /// The `detail` member of an error body.
    Json const& detail() const { return json.at("detail"); }
};

/// A named event of a stream (the default type has an empty name) with its parsed data.
struct StreamEvent {
    std::string name;
    Json data;
};

/// The runtime executable running with a data folder of its own, on a port it chose itself.
/// The opener it uses records its argument in "opened.txt" of the data folder.
class RuntimeProcess {
public:
    explicit RuntimeProcess(std::filesystem::path data_dir, std::map<std::string, std::string> extra_environment = {});
    ~RuntimeProcess();

    /// Starts the runtime and waits for its first line, which names its port.
    void start();
    /// Starts the runtime where it is expected to fail at start: answers its exit status once it has
    /// ended, its output in `output()`; nullopt, the runtime left running, when it listens after all.
    std::optional<int> start_expecting_exit();
    /// SIGTERM, then waits; answers the exit status.
    int stop();
    /// SIGKILL, as if the runtime crashed.
    void kill_abruptly();

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    std::filesystem::path const& data_dir() const { return m_data_dir; }
    /// What the runtime printed so far.
    std::string output() const;
    /// What the runtime printed, once it holds `text` or `HANG_LIMIT` has passed.
    std::string wait_for_output(std::string const& text) const;
    /// The targets handed to the desktop opener, which runs in the background, once there are
    /// at least `count` of them or `HANG_LIMIT` has passed.
    std::vector<std::string> wait_for_opened(std::size_t count) const;

    /// A request to the API host (127.0.0.1), from the test origin.
    HttpReply request(std::string const& method, std::string const& path, std::optional<Json> body = std::nullopt,
        httplib::Headers headers = {}) const;
    /// What a preview web view shows for `target` opened on the shared preview host (localhost):
    /// the reply of the site that the shared host sends it on to, or the shared host's own when it
    /// sends it nowhere. `headers` go with both requests; no Origin unless they name one.
    HttpReply open_preview(std::string const& target, httplib::Headers headers = {}) const;
    /// The same with the current write token.
    HttpReply write(std::string const& method, std::string const& path, std::optional<Json> body = std::nullopt) const;
    /// A write whose body is the given text, sent as JSON as it stands.
    HttpReply write_text(std::string const& method, std::string const& path, std::string const& body) const;
    HttpReply get(std::string const& path) const { return request("GET", path); }
    /// A multipart upload of one file as the field "file", with the write token.
    HttpReply upload(std::string const& path, std::string const& file_name, std::string const& content_type,
        std::string const& bytes) const;
    std::string token() const;

    /// Reads a server-sent event stream until the event named `last` or the end of the reply.
    std::vector<StreamEvent> read_stream(std::string const& path, std::string const& last = "end") const;
    /// Reads a stream until `done(events so far)` holds or the reply ends; `on_data` runs once,
    /// when the first bytes of the reply arrive.
    std::vector<StreamEvent> read_stream_until(std::string const& path,
        std::function<bool(std::vector<StreamEvent> const&)> const& done,
        std::function<void()> const& on_data = {}) const;

    /// Polls GET `path` until `ready(json)` holds; fails the test after `HANG_LIMIT`.
    Json wait_until(std::string const& path, std::function<bool(Json const&)> const& ready) const;

private:
    HttpReply send(std::string const& method, std::string const& path, std::optional<std::string> body,
        httplib::Headers headers) const;
    /// Starts the program; answers the read end of its output.
    int spawn();

    std::filesystem::path m_data_dir;
    std::map<std::string, std::string> m_extra_environment;
    pid_t m_pid { -1 };
    int m_port {};
    std::thread m_reader;
    mutable std::mutex m_output_mutex;
    std::string m_output;
};

/// A running runtime with an opened project folder (holding README.md) and one conversation.
struct Workspace {
    std::string project_id;
    std::string conversation_id;
};

/// Opens `folder` as a project and creates a conversation in it, with the given permission preset.
Workspace open_workspace(
    RuntimeProcess const&, std::filesystem::path const& folder, std::string const& preset = "full_access");

/// Sends a message and answers its run id.
std::string send_message(RuntimeProcess const&, std::string const& conversation_id, std::string const& content);

/// The event names of a stream in order.
std::vector<std::string> event_names(std::vector<StreamEvent> const&);
/// The text of a stream's `assistant_delta` events, joined: the answer as it streamed.
std::string streamed_text(std::vector<StreamEvent> const&);

void write_file(std::filesystem::path const&, std::string const& text);
/// The `NAME=value` lines of a ".env" file (comments and blank lines aside) as {NAME: value as
/// written}; null when the file is missing.
Json env_file_entries(std::filesystem::path const&);
std::string read_file(std::filesystem::path const&);
/// The text's lines, each without its LF.
std::vector<std::string> text_lines(std::string const& text);

}

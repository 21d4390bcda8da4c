/*
 * Drives a running runtime over HTTP and checks how it stores, masks, imports, bounds, starts and
 * ends MCP servers. Each test gets its own temporary folder, runtime process and open project, so
 * nothing carries over between tests. A request body built by stdio_write is changed where a test
 * needs it and posted, and the outcome is then read from replies, event streams, the files of the
 * data folder and the process table. Order matters within a test, as later steps rely on servers,
 * connections and values left by earlier ones.
 */
#include "runtime_harness.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    class McpServers : public ::testing::Test {
    protected:
        // The runtime must be up before the project can be opened through it, and the project
        // folder must exist by then. Its name, "project", comes back later as the project_name of
        // a connection.
        void SetUp() override
        {
            runtime.start();
            fs::create_directories(folder.path() / "project");
            workspace = open_workspace(runtime, folder.path() / "project");
        }

        // Builds a complete valid body for a local server, so that a test changes only the member
        // it is about. With replace false, a second write of the same id in the same scope is
        // answered 409. The braces around "dangerous" make an array of one text.
        static Json stdio_write(std::string const& id, Json env, bool trusted = true)
        {
            return { { "scope", "global" }, { "server_id", id }, { "transport", "stdio" },
                { "command", QM_FAKE_MCP_SERVER }, { "args", Json::array() }, { "env", std::move(env) },
                { "headers", Json::object() }, { "enabled", true }, { "trusted", trusted },
                { "reuse_scope", "project" }, { "tool_allowlist", Json::array() }, { "tool_denylist", { "dangerous" } },
                { "replace", false }, { "replace_env", false }, { "replace_headers", false } };
        }

        // Sends the runtime's token in the header that unmasking requires; a plain runtime.get of
        // the same path with reveal_sensitive=true is answered 403.
        HttpReply reveal(std::string const& path) const
        {
            return runtime.request("GET", path, std::nullopt, { { TOKEN_HEADER, runtime.token() } });
        }

        // Declared before runtime because the data folder's path is built from it. Members are
        // destroyed in reverse order, so the runtime object goes before the folder it works in.
        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
        Workspace workspace;
    };

}

TEST_F(McpServers, SensitiveValuesAreMaskedKeptAndRevealedOnlyWithTheToken)
{
    // One value is a literal secret and the other refers to a managed variable. Only the literal
    // is masked when read back; the reference shows the name of a variable and stays as written.
    auto saved = runtime.write("POST", "/mcp/servers",
        stdio_write("tools/local", { { "API_TOKEN", "secret-token" }, { "FROM_VARIABLE", "${MANAGED}" } }));
    ASSERT_EQ(saved.status, 200) << saved.body;
    // The whole object is compared, so a reply that also carried env or headers, and with them the
    // secret, would fail here.
    EXPECT_EQ(saved.json,
        (Json { { "scope", "global" }, { "server_id", "tools/local" }, { "transport", "stdio" }, { "source", "manual" },
            { "command", QM_FAKE_MCP_SERVER }, { "args", Json::array() }, { "url", "" }, { "launch_mode", "command" },
            { "npm_package", "" }, { "reuse_scope", "project" }, { "enabled", true }, { "trusted", true },
            { "tool_allowlist", Json::array() }, { "tool_denylist", { "dangerous" } }, { "status", "ready" } }));
    EXPECT_EQ(runtime.get("/mcp/servers?").json["servers"].size(), 1u);

    // The slash in the id is written as %2F to keep the id a single path segment. The closing
    // question mark lets the query be appended directly.
    std::string const settings = "/mcp/servers/global/tools%2Flocal/settings?";
    EXPECT_EQ(runtime.get(settings).json["env"], (Json { { "API_TOKEN", "***" }, { "FROM_VARIABLE", "${MANAGED}" } }));
    EXPECT_EQ(runtime.get(settings + "reveal_sensitive=true").status, 403);
    EXPECT_EQ(reveal(settings + "reveal_sensitive=true").json["env"]["API_TOKEN"], "secret-token");
    EXPECT_EQ(runtime.get("/mcp/servers/global/tools%2Flocal/config?").json["config"]["env"]["API_TOKEN"], "***");

    // Opening the configuration hands the desktop a file in the data folder, its secrets masked.
    ASSERT_EQ(runtime.write("POST", "/mcp/servers/global/tools%2Flocal/open-config").status, 200);
    auto opened = runtime.wait_for_opened(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with(runtime.data_dir().string() + "/")) << opened[0];
    auto written = Json::parse(read_file(opened[0]), nullptr, false);
    EXPECT_EQ(written["mcpServers"]["tools/local"]["env"]["API_TOKEN"], "***");
    // The whole text is searched, so the secret would also be found outside the env member checked
    // above.
    EXPECT_EQ(written.dump().find("secret-token"), std::string::npos);

    // A second server of that id needs replace; "***" keeps the stored value.
    EXPECT_EQ(runtime.write("POST", "/mcp/servers", stdio_write("tools/local", Json::object())).status, 409);
    // With replace_env set, the new map takes the place of the stored one: API_TOKEN keeps
    // "secret-token" through its mask, ADDED is new, and FROM_VARIABLE is dropped because it is
    // not named again.
    auto replace = stdio_write("tools/local", { { "API_TOKEN", "***" }, { "ADDED", "new" } });
    replace["replace"] = replace["replace_env"] = true;
    ASSERT_EQ(runtime.write("POST", "/mcp/servers", replace).status, 200);
    EXPECT_EQ(reveal(settings + "reveal_sensitive=true").json["env"],
        (Json { { "API_TOKEN", "secret-token" }, { "ADDED", "new" } }));
    // A mask can only stand for a value that is already stored. UNKNOWN has none, so the write is
    // refused instead of saving three asterisks as the value.
    replace["env"] = { { "UNKNOWN", "***" } };
    EXPECT_EQ(runtime.write("POST", "/mcp/servers", replace).status, 422);

    // The configuration is read masked, changed in one member and written back whole, as an editor
    // would do. The secret must survive that round trip although the client never saw it.
    auto config = runtime.get("/mcp/servers/global/tools%2Flocal/config?").json["config"];
    config["args"] = { "--verbose" };
    auto stored = runtime.write("PUT", "/mcp/servers/global/tools%2Flocal/config", Json { { "config", config } });
    ASSERT_EQ(stored.status, 200) << stored.body;
    EXPECT_EQ(stored.json["args"], (Json { "--verbose" }));
    EXPECT_EQ(
        reveal("/mcp/servers/global/tools%2Flocal/config?reveal_sensitive=true").json["config"]["env"]["API_TOKEN"],
        "secret-token");

    // Of the files directly in the data folder, .env alone may hold the secret in plain text; the
    // servers' own records must not.
    for (auto const& entry : fs::directory_iterator(runtime.data_dir())) {
        if (entry.is_regular_file() && entry.path().filename() != ".env") {
            EXPECT_EQ(read_file(entry.path()).find("secret-token"), std::string::npos) << entry.path();
        }
    }
    // Finding the secret here shows that the scan above looked for a value that really is stored.
    // After the deletion the same search must find nothing.
    EXPECT_NE(read_file(runtime.data_dir() / ".env").find("secret-token"), std::string::npos);
    EXPECT_EQ(runtime.write("DELETE", "/mcp/servers/global/tools%2Flocal").status, 200);
    EXPECT_EQ(runtime.get(settings).status, 404);
    EXPECT_EQ(read_file(runtime.data_dir() / ".env").find("secret-token"), std::string::npos);
}

// Uses one project server throughout: first untrusted, then trusted, then with a program that does
// not exist. A test only reports what the server offers, while a refresh also stores it.
TEST_F(McpServers, ATestStartsOnlyATrustedLocalServerAndReadsItsCatalogue)
{
    // Set before the server starts, because its env holds only the reference ${MANAGED}. The fake
    // server shows the value it received as the description of its greeting tool.
    runtime.write(
        "PUT", "/environment-settings", Json { { "name", "MANAGED" }, { "value", "hello from the runtime" } });
    auto write = stdio_write("fake", { { "FAKE_GREETING", "${MANAGED}" } }, false);
    write["scope"] = "project";
    write["project_id"] = workspace.project_id;
    ASSERT_EQ(runtime.write("POST", "/mcp/servers", write).status, 200);
    std::string const server = "/mcp/servers/project/fake";
    // A project server is addressed by scope, id and project together, so this query goes onto
    // each of its paths.
    std::string const project = "?project_id=" + workspace.project_id;

    // The server is saved but not trusted, so the request to test it is refused with 409.
    EXPECT_EQ(runtime.write("POST", server + "/test" + project).status, 409);
    // Trust is given by writing the same server again. replace is needed because the id is already
    // taken in this project; both members stay set for the later write with a broken command.
    write["trusted"] = true;
    write["replace"] = true;
    runtime.write("POST", "/mcp/servers", write);

    EXPECT_EQ(runtime.get(server + "/discovery" + project).json["status"], "missing");
    auto tested = runtime.write("POST", server + "/test" + project);
    ASSERT_EQ(tested.status, 200) << tested.body;
    // The first description proves that the reference was replaced by the variable's value before
    // the process got it. The second is the path of the project folder, so it depends on the
    // project the request named.
    EXPECT_EQ(tested.json["discovery"]["tools"],
        (Json { { { "name", "greeting" }, { "description", "hello from the runtime" } },
            { { "name", "folder" }, { "description", (folder.path() / "project").string() } } }));
    // The extra braces make an array holding one object, not the object itself.
    EXPECT_EQ(tested.json["discovery"]["prompts"], (Json { { { "name", "summarise" } } }));
    EXPECT_EQ(tested.json["discovery"]["resources"], Json::array());
    // Still "missing" after a successful test: its catalogue goes back in the reply and is not
    // kept. Only the refresh below turns the status to "current".
    EXPECT_EQ(runtime.get(server + "/discovery" + project).json["status"], "missing");

    auto refreshed = runtime.write("POST", server + "/refresh" + project);
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    EXPECT_EQ(refreshed.json["status"], "current");
    EXPECT_EQ(runtime.get(server + "/discovery" + project).json["discovery"], tested.json["discovery"]);
    // Neither the test nor the refresh leaves a connection behind, and closing all of none is
    // answered with an empty list, not an error.
    EXPECT_EQ(runtime.get(server + "/connections" + project).json, Json::array());
    EXPECT_EQ(runtime.write("POST", server + "/connections/close-all" + project).json,
        (Json { { "connections", Json::array() } }));

    // The project's servers are listed with the global ones only for that project.
    EXPECT_EQ(runtime.get("/mcp/servers?").json["servers"].size(), 0u);
    EXPECT_EQ(runtime.get("/mcp/servers?project_id=" + workspace.project_id).json["servers"].size(), 1u);

    // The stored server now names a program that is not there. The error is expected from the test
    // request, as 422 with a message saying that it cannot be started.
    write["command"] = "/no/such/program";
    runtime.write("POST", "/mcp/servers", write);
    auto broken = runtime.write("POST", server + "/test" + project);
    EXPECT_EQ(broken.status, 422);
    EXPECT_NE(broken.detail().get<std::string>().find("cannot be started"), std::string::npos) << broken.body;

    // Deleting the project deletes its servers with their values.
    ASSERT_NE(read_file(runtime.data_dir() / ".env").find("QUILLMERE_mcp_3Aproject_3A"), std::string::npos);
    ASSERT_EQ(runtime.write("DELETE", "/projects/" + workspace.project_id).status, 200);
    EXPECT_EQ(read_file(runtime.data_dir() / ".env").find("QUILLMERE_mcp_3Aproject_3A"), std::string::npos);
}

// The document holds a remote server and a local one. Both can be imported and listed, but testing
// the remote one and installing an npm package are answered 501.
TEST_F(McpServers, ImportsDocumentsAndRefusesWhatNeedsTheNetwork)
{
    auto file = folder.path() / "servers.json";
    // "search" leaves out trusted and enabled, and "files" leaves out enabled. The checks after
    // the import show that each of these defaults to true, while the explicit trusted false of
    // "files" is kept.
    Json document { { "mcpServers",
        { { "search",
              { { "type", "streamable_http" }, { "url", "https://mcp.test/mcp" },
                  { "headers", { { "Authorization", "Bearer abc" } } } } },
            { "files", { { "command", "files-server" }, { "args", { "--root", "." } }, { "trusted", false } } } } } };
    write_file(file, document.dump(2));
    auto content = runtime.write("POST", "/mcp/import-file-content", Json { { "source_path", file.string() } });
    ASSERT_EQ(content.status, 200) << content.body;
    // Compared as parsed JSON, so indentation and spacing do not matter.
    EXPECT_EQ(Json::parse(content.json["content"].get<std::string>()), document);
    EXPECT_EQ(runtime
                  .write("POST", "/mcp/import-file-content",
                      Json { { "source_path", (runtime.data_dir() / ".env").string() + ".txt" } })
                  .status,
        422);

    ASSERT_EQ(
        runtime.write("POST", "/mcp/servers/import-document", Json { { "scope", "global" }, { "document", document } })
            .status,
        200);
    auto servers = runtime.get("/mcp/servers?").json["servers"];
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0]["server_id"], "search");
    EXPECT_EQ(servers[0]["transport"], "streamable_http");
    EXPECT_EQ(servers[0]["trusted"], true);
    EXPECT_EQ(servers[0]["source"], "imported");
    EXPECT_EQ(servers[1]["trusted"], false);
    EXPECT_EQ(servers[1]["enabled"], true);
    // Header values are masked like environment values: the stored "Bearer abc" is shown only as
    // its mask.
    EXPECT_EQ(
        runtime.get("/mcp/servers/global/search/settings?").json["headers"], (Json { { "Authorization", "***" } }));
    // This document has no mcpServers member, which is where the accepted one keeps its servers,
    // so it is refused and not taken as an empty import.
    EXPECT_EQ(runtime
                  .write("POST", "/mcp/servers/import-document",
                      Json { { "scope", "global" }, { "document", { { "servers", Json::object() } } } })
                  .status,
        422);

    // The server is trusted, so the answer is not the 409 that an untrusted one gets. The 501
    // comes from its being remote, as the message says.
    auto remote = runtime.write("POST", "/mcp/servers/global/search/test");
    EXPECT_EQ(remote.status, 501);
    EXPECT_NE(remote.detail().get<std::string>().find("remote MCP servers"), std::string::npos);
    auto npm = runtime.write("POST", "/mcp/servers/install-npm-global",
        Json { { "package_name", "@scope/server" }, { "server", stdio_write("npm", Json::object()) } });
    EXPECT_EQ(npm.status, 501);
    EXPECT_NE(npm.detail().get<std::string>().find("does not install npm packages"), std::string::npos);
    EXPECT_EQ(runtime.write("POST", "/mcp/servers/global/no-such-server/open-config").status, 404);
}

// Follows process ids to see which runs share a server process and when it ends. "fake" is reused
// within a conversation, "shared" within the project, and "untrusted" must never start. One run is
// held open by an approval so that its connection can be seen in use, then draining, then gone.
TEST_F(McpServers, RunsKeepTrustedLocalServersRunningUntilTheirConnectionsClose)
{
    auto pid_dir = folder.path() / "pids";
    fs::create_directories(pid_dir);
    // The fake server leaves a file named after its process id in this folder. The files outlive
    // their processes, so the size of the set counts the processes started so far, including ended
    // ones.
    auto started = [&] {
        std::set<std::string> pids;
        for (auto const& entry : fs::directory_iterator(pid_dir))
            pids.insert(entry.path().filename().string());
        return pids;
    };
    // The runtime collects the processes it ends, so an ended one is gone from /proc.
    auto running = [](std::string const& pid) { return fs::exists("/proc/" + pid); };
    // A process ends just after its connection leaves the list.
    auto ends = [&](std::string const& pid) {
        // Polls every 20 ms for up to ten seconds on a clock that changes of the system time do
        // not move. The state is read once more after the loop, so a process that ends right at
        // the deadline still counts as ended.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (running(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !running(pid);
    };
    Json env { { "FAKE_MCP_PID_DIR", pid_dir.string() } };
    auto chat_server = stdio_write("fake", env);
    chat_server["reuse_scope"] = "conversation";
    // The three servers get the same folder for process ids, so a start of the untrusted one would
    // also raise the count.
    for (auto const& write : { chat_server, stdio_write("shared", env), stdio_write("untrusted", env, false) })
        ASSERT_EQ(runtime.write("POST", "/mcp/servers", write).status, 200);
    // Under this preset the write command in the first message must be approved, and that wait
    // keeps its run open.
    ASSERT_EQ(runtime
                  .write("PUT", "/projects/" + workspace.project_id + "/permission-policy",
                      Json { { "preset", "controlled" } })
                  .status,
        200);
    std::string const fake = "/mcp/servers/global/fake/connections";
    std::string const shared = "/mcp/servers/global/shared/connections";

    // A run that called the server and waits for an approval holds the server's process.
    auto held = send_message(runtime, workspace.conversation_id,
        "!mcp fake greeting {\"name\": \"Ada\"}\n!write held.txt waits for approval");
    // The stream is read up to the approval request. Reading on to the end would wait for a
    // decision that this same thread gives only later.
    auto events = runtime.read_stream("/runs/" + held + "/events", "approval_required");
    ASSERT_EQ(started().size(), 1u);
    auto held_pid = *started().begin();
    auto connections = runtime.get(fake).json;
    ASSERT_EQ(connections.size(), 1u) << connections;
    auto held_id = connections[0]["connection_id"].get<std::string>();
    // The call is over, so active_calls is 0, but the waiting run still counts as 1 and keeps the
    // state "active". The id and the title are taken from the runtime, as the test cannot know
    // them beforehand.
    EXPECT_EQ(connections[0],
        (Json { { "connection_id", held_id }, { "state", "active" }, { "healthy", true }, { "active_runs", 1 },
            { "active_calls", 0 }, { "reuse_scope", "conversation" }, { "project_name", "project" },
            { "conversation_title",
                runtime.get("/conversations/" + workspace.conversation_id).json["conversation"]["title"] } }));

    // Another chat gets a process of its own; a server that is not trusted is never started.
    auto other = runtime.write("POST", "/projects/" + workspace.project_id + "/conversations", Json::object())
                     .json["id"]
                     .get<std::string>();
    // A message's run to its end, answering the names of its events.
    auto run_to_end = [&](std::string const& conversation, std::string const& message) {
        return event_names(runtime.read_stream("/runs/" + send_message(runtime, conversation, message) + "/events"));
    };
    // The run reaches its end although one of its two calls goes to a server that may not start.
    // The count of 2 is the held process plus this chat's own "fake".
    EXPECT_EQ(run_to_end(other, "!mcp fake greeting\n!mcp untrusted greeting").back(), "end");
    EXPECT_EQ(started().size(), 2u);
    connections = runtime.get(fake).json;
    ASSERT_EQ(connections.size(), 2u) << connections;
    EXPECT_EQ(connections[1]["state"], "idle");
    EXPECT_EQ(connections[1]["active_runs"], 0);
    // Kept to check below that a later run of this chat gets the same connection back.
    auto idle_id = connections[1]["connection_id"].get<std::string>();
    EXPECT_EQ(runtime.get("/mcp/servers/global/untrusted/connections").json, Json::array());

    // Closing the held connection lets its run finish on it; the process ends after the run.
    auto closed = runtime.write("POST", fake + "/" + held_id + "/close");
    ASSERT_EQ(closed.status, 200) << closed.body;
    // "draining" means here that the connection has been closed while a run still uses it:
    // active_runs stays at 1 and the process lives on until that run is over.
    EXPECT_EQ(closed.json["connections"][0]["state"], "draining");
    EXPECT_EQ(closed.json["connections"][0]["active_runs"], 1);
    EXPECT_TRUE(running(held_pid));
    auto approval
        = runtime.get("/conversations/" + workspace.conversation_id).json["approvals"][0]["id"].get<std::string>();
    runtime.write("POST", "/approvals/" + approval + "/decision", Json { { "decision", "approve" } });
    events = runtime.read_stream("/runs/" + held + "/events");
    EXPECT_EQ(event_names(events).back(), "end");
    // The answer arrives in pieces, so they are joined before the search; a greeting split over
    // two events would otherwise be missed. The greeting ends with the id of the process that gave
    // it, which ties the answer to the held process.
    std::string answered;
    for (auto const& event : events) {
        if (event.name == "assistant_delta")
            answered += event.data["payload"].value("text", "");
    }
    EXPECT_NE(answered.find("Hello, Ada (" + held_pid + ")"), std::string::npos) << answered;
    // The connection leaves the list first and the process ends shortly after, so both are waited
    // for, in this order.
    runtime.wait_until(fake, [](Json const& list) { return list.size() == 1; });
    EXPECT_TRUE(ends(held_pid));

    // A later run of the other chat takes its idle process again.
    EXPECT_EQ(run_to_end(other, "!mcp fake greeting").back(), "end");
    // Still 2, so no new process was started, and the unchanged connection id confirms that the
    // idle one was taken.
    EXPECT_EQ(started().size(), 2u);
    EXPECT_EQ(runtime.get(fake).json[0]["connection_id"], idle_id);
    EXPECT_EQ(runtime.write("POST", fake + "/no-such-connection/close").status, 404);

    // A server shared by the project keeps one process for all its chats.
    for (auto const& conversation : { workspace.conversation_id, other })
        EXPECT_EQ(run_to_end(conversation, "!mcp shared greeting").back(), "end");
    // Two runs in two chats add only one process: the held one, the other chat's "fake" and now
    // "shared" make 3. The title is empty below because the connection belongs to no single chat.
    EXPECT_EQ(started().size(), 3u);
    connections = runtime.get(shared).json;
    ASSERT_EQ(connections.size(), 1u) << connections;
    EXPECT_EQ(connections[0]["reuse_scope"], "project");
    EXPECT_EQ(connections[0]["conversation_title"], "");

    // Closing all ends the idle processes at once, and stopping the runtime ends the rest.
    std::set<std::string> pids = started();
    // The held process has already ended, which leaves two ids: the other chat's idle "fake" and
    // "shared".
    pids.erase(held_pid);
    EXPECT_EQ(runtime.write("POST", fake + "/close-all").json, (Json { { "connections", Json::array() } }));
    std::vector<std::string> left;
    // Checked once, without ends(), because the idle process must be gone by the time close-all
    // answers. Only the connections of "fake" were closed, so "shared" is still running.
    for (auto const& pid : pids) {
        if (running(pid))
            left.push_back(pid);
    }
    ASSERT_EQ(left.size(), 1u) << "only the shared process is left";
    runtime.stop();
    EXPECT_FALSE(running(left[0]));
}

}

namespace qm::test {

// Sends lists and maps at their bound or one past it. Each case changes one thing in an otherwise
// valid body, so the status depends on the bound alone.
TEST_F(McpServers, ListsAndMapsOfRequestsAreBounded)
{
    // The entries are numbered and therefore distinct: texts(3) gives item-0, item-1 and item-2.
    // Dropping duplicates could not bring a list under its bound.
    auto texts = [](std::size_t count, std::string const& stem = "item-") {
        Json list = Json::array();
        for (std::size_t i = 0; i < count; ++i)
            list.push_back(stem + std::to_string(i));
        return list;
    };
    auto names = [](std::size_t count) {
        Json map = Json::object();
        for (std::size_t i = 0; i < count; ++i)
            map["NAME_" + std::to_string(i)] = "value";
        return map;
    };
    // replace is set because the cases write the same id; without it, any write after the first
    // accepted one would meet the 409 for a taken id.
    auto server_with = [](std::string const& member, Json value) {
        auto write = stdio_write("bounded", Json::object());
        write[member] = std::move(value);
        write["replace"] = true;
        return write;
    };
    auto documents = [](std::size_t count) {
        Json servers = Json::object();
        for (std::size_t i = 0; i < count; ++i)
            servers["server-" + std::to_string(i)] = { { "command", "tool" } };
        return Json { { "scope", "global" }, { "document", { { "mcpServers", servers } } } };
    };
    auto const messages = "/conversations/" + workspace.conversation_id + "/messages";
    auto schedule = [&](Json refs) {
        return Json { { "project_id", workspace.project_id }, { "conversation_id", nullptr }, { "name", "Bounded" },
            { "cron", "0 9 * * *" }, { "prompt", "Hi" }, { "timezone", "UTC" }, { "catch_up", false },
            { "capability_refs", std::move(refs) } };
    };
    // An id one byte too long in a list of one entry, so it is the length of the text that is
    // refused and not the size of the list.
    auto long_id = Json::array({ std::string(1025, 'a') });
    struct BoundCase {
        std::string what;
        std::string method;
        std::string path;
        Json body;
        int status;
    };
    // The cases run in this order against one runtime. The write with 256 arguments comes before
    // the refused MCP writes, which lets the last check see whether any of them replaced it.
    std::vector<BoundCase> cases {
        { "10000 project ids", "PUT", "/projects/order", { { "state", "active" }, { "project_ids", texts(10000) } },
            200 },
        { "10001 project ids", "PUT", "/projects/order", { { "state", "active" }, { "project_ids", texts(10001) } },
            422 },
        { "a project id of 1025 bytes", "PUT", "/projects/order", { { "state", "active" }, { "project_ids", long_id } },
            422 },
        { "10001 conversation ids", "PUT", "/projects/" + workspace.project_id + "/conversations/order",
            { { "state", "active" }, { "conversation_ids", texts(10001) } }, 422 },
        { "9 attachments", "POST", messages, { { "content", "Hi" }, { "attachment_ids", texts(9) } }, 422 },
        { "256 capabilities", "POST", messages, { { "content", "Hi" }, { "capability_refs", texts(256) } }, 200 },
        { "257 capabilities", "POST", messages, { { "content", "Hi" }, { "capability_refs", texts(257) } }, 422 },
        { "a task naming 257 capabilities", "POST", "/schedules", schedule(texts(257)), 422 },
        { "256 MCP arguments", "POST", "/mcp/servers", server_with("args", texts(256)), 200 },
        { "257 MCP arguments", "POST", "/mcp/servers", server_with("args", texts(257)), 422 },
        { "257 MCP environment variables", "POST", "/mcp/servers", server_with("env", names(257)), 422 },
        { "257 MCP headers", "POST", "/mcp/servers", server_with("headers", names(257)), 422 },
        { "1001 MCP tools allowed", "POST", "/mcp/servers", server_with("tool_allowlist", texts(1001)), 422 },
        { "1001 MCP tools denied", "POST", "/mcp/servers", server_with("tool_denylist", texts(1001)), 422 },
        { "an MCP document of 101 servers", "POST", "/mcp/servers/import-document", documents(101), 422 },
    };
    for (auto const& row : cases) {
        auto reply = runtime.write(row.method, row.path, row.body);
        EXPECT_EQ(reply.status, row.status) << row.what << ": " << reply.body.substr(0, 300);
        if (row.status == 422) {
            // A 422 could also come from another check, such as an attachment id that does not
            // exist, so the message must state a bound. Leaving out the first letter matches both
            // "At most" and "at most".
            EXPECT_NE(reply.body.find("t most"), std::string::npos) << row.what << ": " << reply.body.substr(0, 300);
        }
    }
    EXPECT_EQ(runtime.get("/mcp/servers?").json["servers"][0]["args"].size(), 256u)
        << "the refused writes changed nothing";
}

// A C string ends at its first NUL, so "/bin/true", NUL, "--shown" would be stored and shown whole
// but run as "/bin/true". Each case is sent as a direct write and again inside an imported
// document.
TEST_F(McpServers, NulCharactersAreRefusedWhereTheyWouldCutWhatRuns)
{
    // The length is given because a string built from the literal alone would stop at the NUL and
    // be empty.
    std::string const nul("\0", 1);
    struct Case {
        std::string what;
        Json change;
        Json loc;
    };
    std::vector<Case> cases {
        { "the command", { { "command", "/bin/true" + nul + "--shown" } }, { "body", "command" } },
        { "an argument", { { "args", { "-y", "pkg" + nul + "; other" } } }, { "body", "args", "1" } },
        { "an environment name", { { "env", { { "SAFE" + nul + "LD_PRELOAD", "x" } } } }, { "body", "env", "SAFE" } },
        { "an environment value", { { "env", { { "TOKEN", "a" + nul + "b" } } } }, { "body", "env", "TOKEN" } },
    };
    for (auto const& [what, change, loc] : cases) {
        auto write = stdio_write("with-nul", Json::object());
        // update replaces whole members, so env or args becomes exactly what the case gives. The
        // body is built anew in each round to keep cases apart.
        write.update(change);
        auto reply = runtime.write("POST", "/mcp/servers", write);
        EXPECT_EQ(reply.status, 422) << what << ": " << reply.body;
        ASSERT_TRUE(reply.json.is_object()) << what;
        EXPECT_EQ(reply.detail()[0]["loc"], loc) << what;
        EXPECT_EQ(reply.detail()[0]["msg"], "Must not hold a NUL character") << what;

        auto imported = runtime.write("POST", "/mcp/servers/import-document",
            Json { { "scope", "global" }, { "document", { { "mcpServers", { { "with-nul", write } } } } } });
        EXPECT_EQ(imported.status, 422) << what << ": " << imported.body;
    }
    EXPECT_EQ(runtime.get("/mcp/servers?").json["servers"], Json::array()) << "nothing was stored";
}

// Covers the other ways in which a value reaches the environment: managed variables, an audio
// profile's key, and MCP servers again.
TEST_F(McpServers, NulCharactersAreRefusedInEveryEnvironmentValueThatIsStored)
{
    std::string const nul("\0", 1);
    std::string const cut = "--safe" + nul + " --evil";
    // A key that an audio profile keeps in a managed variable is that variable's value.
    auto profile = runtime.get("/audio-transcription-profiles").json[0];
    ASSERT_FALSE(profile["api_key_env"].get<std::string>().empty()) << profile;
    // These two members describe the stored key in a reply. They are removed so that the profile
    // can be sent back as a write.
    for (auto field : { "api_key_configured", "api_key_length" })
        profile.erase(field);
    auto with_key = [&](std::string key) {
        auto body = profile;
        body["api_key"] = std::move(key);
        return body;
    };
    struct Case {
        std::string what;
        std::string method;
        std::string path;
        Json body;
        Json loc;
        // Cases that leave the message out get this default. Only the variable's name needs its
        // own, because there a NUL is simply one of the characters that a name may not have.
        std::string message = "Must not hold a NUL character";
    };
    std::vector<Case> cases {
        { "a managed variable's value", "PUT", "/environment-settings", { { "name", "NULV" }, { "value", cut } },
            { "body", "value" } },
        { "a managed variable's name", "PUT", "/environment-settings",
            { { "name", "NUL" + nul + "V" }, { "value", "x" } }, { "body", "name" },
            "Use letters, digits and _, not starting with a digit" },
        { "a profile's key kept in a managed variable", "POST", "/audio-transcription-profiles", with_key(cut),
            { "body", "api_key" } },
        { "an MCP server's environment value", "POST", "/mcp/servers", stdio_write("nul", { { "NV", cut } }),
            { "body", "env", "NV" } },
        { "an MCP server's environment name", "POST", "/mcp/servers",
            stdio_write("nul", { { "NV" + nul + "LD_PRELOAD", "x" } }), { "body", "env", "NV" } },
    };
    for (auto const& [what, method, path, body, loc, message] : cases) {
        auto reply = runtime.write(method, path, body);
        EXPECT_EQ(reply.status, 422) << what << ": " << reply.body;
        ASSERT_TRUE(reply.json.is_object()) << what;
        EXPECT_EQ(reply.detail()[0]["loc"], loc) << what;
        EXPECT_EQ(reply.detail()[0]["msg"], message) << what;
    }
    // Empty also after the profile's case, whose key would have been stored as a managed variable.
    EXPECT_EQ(runtime.get("/environment-settings").json["variables"], Json::array()) << "nothing was stored";
    EXPECT_EQ(runtime.get("/mcp/servers?").json["servers"], Json::array());
    // The same body with an ordinary key is accepted, so the refusal above was due to the NUL and
    // not to another member of the profile.
    EXPECT_EQ(runtime.write("POST", "/audio-transcription-profiles", with_key("key-1234")).status, 200)
        << "a key without NUL is taken";
}

}

/*
 * Checks how connections to stdio MCP servers are limited, ended and started, using real processes
 * and `/proc` to see which of them live. The first tests run a connection pool on a clock the test
 * moves by hand: a call takes a connection for a run, `release_run` makes it idle, and `reap_idle`
 * ends those idle too long. The later tests work on a single session, one to check that a process
 * group is signalled before its leader is collected, the other that a bad environment entry stops
 * the launch.
 */
#include "files/text_files.h"
#include "mcp/mcp_connections.h"
#include "secrets/secret_store.h"
#include "settings/environment_variables.h"
#include "store/records.h"
#include "store/store.h"
#include "support/poll.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    using test::eventually;

    // Whether the process runs (a zombie has ended).
    bool alive(std::string const& pid)
    {
        // Without such a process the file does not open, the text stays empty and the answer is
        // false.
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string text;
        std::getline(stat, text);
        // The state letter follows the program name, which stands in brackets and may itself hold
        // brackets or spaces; hence the search from the end. In "123 (sh) S 1" the last bracket is
        // at 7 and the state at 9.
        auto state = text.rfind(')');
        return state != std::string::npos && state + 2 < text.size() && text[state + 2] != 'Z';
    }

    // A data folder with one trusted global stdio server, the fake one, that leaves its process id
    // in a folder; and a project folder its runs start it in.
    class McpConnectionLimitsTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // An array rather than a pointer to a literal, because `mkdtemp` writes the chosen
            // name over the X characters.
            char pattern[] = "/tmp/qm-mcp-connections-XXXXXX";
            ASSERT_NE(::mkdtemp(pattern), nullptr);
            folder = pattern;
            fs::create_directories(folder / "data");
            ASSERT_TRUE(prepare_temporary_folder(folder / "data"));
            fs::create_directories(folder / "pids");
            fs::create_directories(folder / "project");
            store = std::move(*Store::open(folder / "data"));
            secrets = std::move(SecretStore::open(folder / "data")->store);
            environment = std::make_unique<EnvironmentVariables>(*secrets);
            // With the reuse scope set to conversation, each conversation gets a process of its
            // own, which lets the tests control the number of processes by the conversations they
            // use.
            McpServerConfig config { .transport = "stdio",
                .command = QM_FAKE_MCP_SERVER,
                .env = { { "FAKE_MCP_PID_DIR", (folder / "pids").string() } },
                .reuse_scope = "conversation" };
            auto saved = store->with([&](Database& db) { return McpServers(*secrets).save(db, server, config); });
            ASSERT_TRUE(saved) << saved.error();
            project = { .id = "project-1", .canonical_path = (folder / "project").string() };
        }

        // The connections are locals of the tests, so they are gone before the folder is removed.
        void TearDown() override { fs::remove_all(folder); }

        McpConnectionLimits limits(std::size_t per_server)
        {
            // The clock reads `now_ms`, so idle time passes only when a test adds to it. A reaping
            // interval of a day keeps the regular reaping out of the way, leaving the tests' own
            // `reap_idle` calls.
            return { .idle_timeout = 10min, .reap_interval = 24h, .per_server = per_server, .clock = [this] {
                        return Clock::time_point(std::chrono::milliseconds(now_ms.load()));
                    } };
        }

        // A run of the conversation that calls the server's greeting.
        Reply<Json> call(McpConnections& connections, std::string const& conversation, std::string const& run_id)
        {
            qm::Run run { .id = run_id, .conversation_id = conversation };
            auto result = connections.call_tool(run, project, "fake", "greeting", Json::object());
            // An empty outer result means that no such server was found. It is turned into an
            // error so that a caller has one kind of failure to check.
            return result ? *result : Reply<Json>(fail(500, "the server was not found"));
        }

        // The file names are the process ids. A file can outlast its process, so each id is
        // checked for life as well.
        std::vector<std::string> running_servers() const
        {
            std::vector<std::string> pids;
            for (auto const& entry : fs::directory_iterator(folder / "pids")) {
                if (alive(entry.path().filename().string()))
                    pids.push_back(entry.path().filename().string());
            }
            return pids;
        }

        fs::path folder;
        std::unique_ptr<Store> store;
        std::unique_ptr<SecretStore> secrets;
        // Built on `*secrets` and declared after it, so it is destroyed first.
        std::unique_ptr<EnvironmentVariables> environment;
        McpServerKey const server { "global", "", "fake" };
        Project project;
        // Atomic, since the connections may ask the clock from another thread while a test moves
        // it.
        std::atomic<long long> now_ms { 1'000'000 };
    };

}

// Time moves in three steps of 9, 1 and 10 minutes against a timeout of 10, with one connection
// used again after the first step.
TEST_F(McpConnectionLimitsTest, IdleConnectionsEndOnceTheirTimeOutHasPassed)
{
    McpConnections connections(*store, *secrets, *environment, limits(8));
    for (int index = 0; index < 5; ++index) {
        auto run_id = "run-" + std::to_string(index);
        ASSERT_TRUE(call(connections, "conversation-" + std::to_string(index), run_id));
        // Releasing starts the idle time. A connection that a run still holds is not idle.
        connections.release_run(run_id);
    }
    ASSERT_EQ(running_servers().size(), 5u) << "one process per conversation";

    now_ms += std::chrono::milliseconds(9min).count();
    connections.reap_idle();
    EXPECT_EQ(running_servers().size(), 5u) << "not yet idle for ten minutes";

    // A later run of one conversation takes its process again, which is idle from then on.
    ASSERT_TRUE(call(connections, "conversation-0", "run-again"));
    connections.release_run("run-again");
    // Four connections have now been idle for 9 + 1 = 10 minutes, which is enough to end them. The
    // one used again has been idle for a single minute and stays.
    now_ms += std::chrono::milliseconds(1min).count();
    connections.reap_idle();
    // Polled, because a process may take a moment to end after the reaping.
    EXPECT_TRUE(eventually([&] { return running_servers().size() == 1; })) << running_servers().size();
    EXPECT_EQ(connections.list(server).size(), 1u);

    now_ms += std::chrono::milliseconds(10min).count();
    connections.reap_idle();
    EXPECT_TRUE(eventually([&] { return running_servers().empty(); })) << running_servers().size();
    EXPECT_TRUE(connections.list(server).empty());
}

// The cap is 2. What a third conversation gets depends on whether one of the two connections is
// idle: an error while both are held, a place once one is free.
TEST_F(McpConnectionLimitsTest, AServerKeepsAtMostItsCapOfProcesses)
{
    McpConnections connections(*store, *secrets, *environment, limits(2));
    // Two chats whose runs still hold their processes, a third that finds no room.
    ASSERT_TRUE(call(connections, "conversation-a", "run-a"));
    now_ms += 1000;
    ASSERT_TRUE(call(connections, "conversation-b", "run-b"));
    // With both places held by runs, the call fails with 503 rather than ending a process in use,
    // and no third process is left running.
    auto refused = call(connections, "conversation-c", "run-c");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 503);
    EXPECT_EQ(running_servers().size(), 2u);

    // Once they are idle, a new chat takes the place of the one idle longest.
    connections.release_run("run-a");
    // Puts a second between the two releases, so that conversation-a has clearly been idle longer
    // and is the one to give way.
    now_ms += 1000;
    connections.release_run("run-b");
    ASSERT_TRUE(call(connections, "conversation-c", "run-c2"));
    EXPECT_TRUE(eventually([&] { return running_servers().size() == 2; })) << running_servers().size();
    std::set<std::string> owners;
    // The count alone would not tell which process was ended, so the owners are compared too.
    for (auto const& state : connections.list(server))
        owners.insert(state.owner.conversation_id);
    EXPECT_EQ(owners, (std::set<std::string> { "conversation-b", "conversation-c" }));
}

// The group of a server that has ended keeps its id until the session ends, so that signalling
// the group can never reach another process's group.
TEST(McpStdioSessionEnd, TheLeaderIsCollectedOnlyAfterItsGroupWasSignalled)
{
    char pattern[] = "/tmp/qm-mcp-group-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    fs::path folder = pattern;
    auto child_file = folder / "child";
    int to_server[2];
    int from_server[2];
    // Close-on-exec keeps the shell and its child from inheriting the pipe ends, so the pipes
    // belong to the test's process alone once the shell runs.
    ASSERT_EQ(::pipe2(to_server, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_server, O_CLOEXEC), 0);
    // A server that starts a child in its group and ends at once.
    auto script = "sleep 600 & echo $! > " + child_file.string();
    // The shell is started by hand instead of through `McpStdioSession::open`, which gives the
    // test the leader's id and control over its script.
    pid_t leader = ::fork();
    ASSERT_GE(leader, 0);
    // Parent and child both set the group, so it exists whichever of them runs first. If the shell
    // cannot be started, `_exit` leaves without running the test program's own clean-up in the
    // child.
    if (leader == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(leader, leader);
    ::close(to_server[0]);
    ::close(from_server[1]);
    // The session gets the two ends that the parent kept: one to write to the server and one to
    // read from it.
    auto session = std::make_unique<McpStdioSession>(leader, to_server[1], from_server[0]);
    ASSERT_TRUE(eventually([&] { return !session->running(); })) << "the leader ends";
    // The shell creates the file before `echo` writes to it, so existence is not enough. More than
    // one byte means at least one digit and the line break.
    ASSERT_TRUE(eventually([&] { return fs::exists(child_file) && fs::file_size(child_file) > 1; }));
    std::string child;
    std::ifstream(child_file) >> child;
    ASSERT_FALSE(child.empty());
    // An ended process that has not been waited for keeps its `/proc` entry, and its id cannot be
    // given to another process meanwhile. Asking `running()` must therefore not collect it.
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(leader))) << "the ended leader is not collected yet";
    EXPECT_TRUE(alive(child));

    // Destroying the session signals the group, which ends the sleeping child, and collects the
    // leader.
    session.reset();
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(leader))) << "collected at the end";
    EXPECT_TRUE(eventually([&] { return !alive(child); })) << "the group's other process ended with it";
    fs::remove_all(folder);
}

// A NUL would end the entry where the server reads it: `--safe` would arrive in place of the whole.
TEST(McpStdioLaunch, AnEnvironmentEntryHoldingANulStartsNothing)
{
    // The length is given because a string built from the literal alone would stop at the NUL: 6
    // characters, the NUL and 7 more make 14.
    std::string const cut("--safe\0 --evil", 14);
    struct Case {
        char const* what;
        NamedValues env;
    };
    // The NUL comes in by both routes: through a variable that is filled in at launch, and written
    // directly in the entry.
    for (auto const& [what, env] :
        std::vector<Case> { { "a stored variable it names", { { "FAKE_GREETING", "${NULV}" } } },
            { "a value of its own", { { "FAKE_GREETING", cut } } } }) {
        StdioLaunch launch { .command = QM_FAKE_MCP_SERVER,
            .env = env,
            .resolve = [&](std::string const& name) { return name == "NULV" ? std::optional(cut) : std::nullopt; },
            .working_dir = fs::temp_directory_path() };
        auto session = McpStdioSession::open(launch, Clock::now() + 20s);
        ASSERT_FALSE(session) << what << ": the server was started";
        // The error is about the configuration, hence 422, and it names the entry FAKE_GREETING
        // even when the NUL came from the variable that the entry refers to.
        EXPECT_EQ(session.error().status, 422) << what;
        EXPECT_NE(session.error().text().find("FAKE_GREETING"), std::string::npos) << session.error().text();
    }
}

}

/*
 * Drives real runtime processes over HTTP and checks their outer layer: tokens, origins, hosts,
 * body limits, streams, slow clients, and what a second process may do beside the first. Whole
 * requests go through the `runtime` object; partial, stalled or malformed ones are written by hand
 * through RawClient, whose connections stay open while other requests are made. Tests on the
 * fixture get a started runtime and an open workspace, while the others set up their own so that
 * they can choose its environment or disk first. Where a test shows that nothing is held up, the
 * order carries the proof: stall some clients, ask something else, then look at the stalled ones.
 */
#include "raw_client.h"
#include "runtime_harness.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

namespace qm::test {

namespace {

    // The order of the members matters: the folder is built first, since the runtime's data path
    // comes from it, and destroyed last, after the process that uses it. Each test gets a fresh
    // set, so one that deletes the project or restarts the runtime does not disturb the next.
    class Transport : public ::testing::Test {
    protected:
        void SetUp() override
        {
            runtime.start();
            workspace = open_workspace(runtime, folder.path() / "project");
        }

        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
        Workspace workspace;
    };

    // A null `body` means a request sent without one, which is not the same as an empty object.
    struct WriteCase {
        char const* method;
        std::string path;
        Json body;
    };

    // A key save, and a save of a text file whose body is too long to come with its head: they write into
    // the data folder's temporary folder.
    void expect_saves_answered(RuntimeProcess const& runtime, Workspace const& workspace, std::string const& when)
    {
        auto key = runtime.write("PUT", "/environment-settings", Json { { "name", "KEY" }, { "value", "k-1234" } });
        EXPECT_EQ(key.status, 200) << when << ": " << key.body;
        auto const content = "/projects/" + workspace.project_id + "/resources/content";
        // A save has to name the revision it replaces, and each save may change it, so it is read
        // anew every time. That lets this be called again and again, as long as nothing else
        // writes README.md meanwhile.
        auto before = runtime.get(content + "?path=README.md");
        auto file = runtime.write("PUT", content,
            Json { { "path", "README.md" }, { "content", std::string(100 * 1024, 's') },
                { "expected_revision", before.json["revision"] } });
        EXPECT_EQ(file.status, 200) << when << ": " << file.body;
    }

}

TEST_F(Transport, WritesNeedTheRightTokenAndReadsNeedNone)
{
    // The order matters, because each case ends with a request that is accepted and takes effect:
    // the conversation gets its policy first, is then archived and is deleted last.
    std::vector<WriteCase> writes {
        { "PATCH", "/projects/" + workspace.project_id, { { "display_name", "Renamed" } } },
        { "PUT", "/conversations/" + workspace.conversation_id + "/permission-policy", { { "preset", "controlled" } } },
        { "POST", "/projects/" + workspace.project_id + "/conversations", Json::object() },
        { "POST", "/conversations/" + workspace.conversation_id + "/archive", nullptr },
        { "DELETE", "/conversations/" + workspace.conversation_id, nullptr },
    };
    for (auto const& write : writes) {
        auto body = write.body.is_null() ? std::nullopt : std::optional(write.body);
        // Both refusals are asked for while the target still exists, so that a 403 cannot be mixed
        // up with the answer for something already deleted. Only the third request, with the right
        // token, may change anything.
        EXPECT_EQ(runtime.request(write.method, write.path, body).status, 403)
            << write.method << " " << write.path << " without a token";
        EXPECT_EQ(runtime.request(write.method, write.path, body, { { TOKEN_HEADER, "not-the-token" } }).status, 403)
            << write.method << " " << write.path;
        EXPECT_EQ(runtime.request(write.method, write.path, body, { { TOKEN_HEADER, runtime.token() } }).status, 200)
            << write.method << " " << write.path;
    }
    EXPECT_EQ(runtime.get("/projects/" + workspace.project_id).json["project"]["display_name"], "Renamed");

    std::vector<std::string> reads { "/health", "/projects", "/projects?state=archived",
        "/projects/" + workspace.project_id, "/projects/" + workspace.project_id + "/conversations?state=active",
        "/projects/" + workspace.project_id + "/permission-policy" };
    for (auto const& path : reads)
        EXPECT_EQ(runtime.get(path).status, 200) << path;
}

TEST_F(Transport, EachProcessIssuesItsOwnToken)
{
    auto first = runtime.token();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(runtime.token(), first);
    // The same object is started again on the same data folder, so what changes between the two
    // tokens is the process alone.
    runtime.stop();
    runtime.start();
    auto second = runtime.token();
    EXPECT_NE(second, first);
    EXPECT_EQ(runtime
                  .request("POST", "/projects/" + workspace.project_id + "/archive", std::nullopt,
                      { { TOKEN_HEADER, first } })
                  .status,
        403);
}

TEST_F(Transport, ASecondRuntimeOnATakenPortEndsAndLeavesTheFirstAlone)
{
    auto const port = std::to_string(runtime.port());
    // It has a data folder of its own, so the port is the one thing that the two processes contend
    // for.
    RuntimeProcess second(folder.path() / "second", { { "QUILLMERE_RUNTIME_PORT", port } });
    auto status = second.start_expecting_exit();
    ASSERT_TRUE(status) << "the second runtime listens beside the first:\n" << second.output();
    // An exit by its own decision with a code other than zero; a process ended by a signal fails
    // this check.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << *status;
    EXPECT_EQ(second.output(), "Cannot listen on 127.0.0.1:" + port + "\n");

    // Two listeners can share a port when both ask for it, and the kernel then spreads the
    // connections over them. As each process has its own token, a second one answering would show
    // as a second value in the set; twenty requests make it unlikely to be missed.
    std::set<std::string> tokens;
    for (int index = 0; index < 20; ++index)
        tokens.insert(runtime.token());
    EXPECT_EQ(tokens.size(), 1u) << "every connection reaches the one runtime";
}

TEST_F(Transport, SecondStartsOnTheDataFolderEndAndTouchNothingOfTheFirsts)
{
    // What a start removes or finishes when the folder is its own: the temporary folder's files, a save's
    // temporary in the data folder and an install under way.
    auto const data = runtime.data_dir();
    std::vector<std::filesystem::path> const firsts { data / "tmp" / "in-use",
        data / ".quillmere-save-0011223344556677",
        data / "skills" / "global" / ".fresh.installing-0a1b2c3d" / "SKILL.md" };
    for (auto const& path : firsts) {
        std::filesystem::create_directories(path.parent_path());
        write_file(path, "the first runtime's");
    }
    std::atomic<int> saves = 0;
    // Saves go on in another thread during all the starts below, so that a start that cleared the
    // temporary folder could catch one halfway. When an ASSERT returns early, the jthread asks for
    // the stop and joins by itself, before `saves`, which it counts in, is destroyed.
    std::jthread saver([&](std::stop_token const& stop) {
        while (!stop.stop_requested()) {
            expect_saves_answered(runtime, workspace, "while another runtime starts");
            ++saves;
        }
    });
    auto const port = std::to_string(runtime.port());
    struct Case {
        std::string port;
        std::string message;
    };
    // In the first case both the port and the folder are taken, and the port is what the message
    // names. In the second, port 0 lets the system choose a free one, so that only the folder is
    // left to stop the start.
    for (auto const& [second_port, message] : { Case { port, "Cannot listen on 127.0.0.1:" + port + "\n" },
             Case { "0", "Another runtime uses the data folder " + data.string() + "\n" } }) {
        // Whether a start meets a save halfway depends on timing, so each case is tried several
        // times.
        for (int index = 0; index < 5; ++index) {
            RuntimeProcess second(data, { { "QUILLMERE_RUNTIME_PORT", second_port } });
            auto status = second.start_expecting_exit();
            ASSERT_TRUE(status) << "the second runtime serves beside the first:\n" << second.output();
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << *status;
            EXPECT_EQ(second.output(), message);
            for (auto const& path : firsts)
                EXPECT_EQ(read_file(path), "the first runtime's") << path;
        }
    }
    // Joined before the count is read. At least one round of saves must have been made, or the
    // starts would have met no traffic.
    saver.request_stop();
    saver.join();
    EXPECT_GT(saves, 0);
}

TEST_F(Transport, ABodyLengthNearTwoToTheSixtyFourIsRefusedAndNothingAfterItIsServed)
{
    auto host = "127.0.0.1:" + std::to_string(runtime.port());
    // The first two are 2^64 - 1 and 2^64 - 2: they fit into 64 bits, but adding a little to them
    // wraps round to nearly nothing, so they must be refused as too large. The third is no valid
    // length at all and gets a 400, though read as unsigned it would equal the first.
    for (auto const* length : { "18446744073709551615", "18446744073709551614", "-1" }) {
        RawClient client(runtime.port());
        // What follows the head would be the next request if the length wrapped round to nothing.
        client.send(fmt::format("POST /projects/open HTTP/1.1\r\nHost: {}\r\n{}: {}\r\nContent-Length: {}\r\n\r\n{}",
            host, TOKEN_HEADER, runtime.token(), length, get_request("/runtime/request-token", host)));
        ASSERT_TRUE(client.read_until("\r\n\r\n")) << length;
        EXPECT_TRUE(client.received().starts_with(length[0] == '-' ? "HTTP/1.1 400" : "HTTP/1.1 413"))
            << length << ": " << client.received();
        EXPECT_TRUE(client.wait_for_close()) << length;
        // The request behind the head asks for the token, so the word in the answer would show
        // that it was served. The check comes after the close, when no further bytes can arrive.
        EXPECT_EQ(client.received().find("token"), std::string::npos) << length << ": " << client.received();
    }
}

TEST_F(Transport, FailuresCarryDetailInItsThreeForms)
{
    auto missing = runtime.get("/conversations/no-such-conversation");
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.detail().is_string() && !missing.detail().get<std::string>().empty()) << missing.body;

    auto unknown_path = runtime.get("/no/such/route");
    EXPECT_EQ(unknown_path.status, 404);
    EXPECT_TRUE(unknown_path.detail().is_string()) << unknown_path.body;

    // Three spaces count as no title. An invalid field is answered with a list, whose `loc` leads
    // to the field from the outside in: the body, then `title`.
    auto blank_title
        = runtime.write("PATCH", "/conversations/" + workspace.conversation_id, Json { { "title", "   " } });
    EXPECT_EQ(blank_title.status, 422);
    ASSERT_TRUE(blank_title.detail().is_array()) << blank_title.body;
    EXPECT_EQ(blank_title.detail()[0]["loc"], Json::array({ "body", "title" }));
    EXPECT_TRUE(blank_title.detail()[0]["msg"].is_string());

    auto content = runtime.get("/projects/" + workspace.project_id + "/resources/content?path=README.md");
    // The revision matches no state of the file, so the save is turned down instead of
    // overwriting. This answer is an object, whose `code` a client can act on without reading the
    // text.
    auto stale = runtime.write("PUT", "/projects/" + workspace.project_id + "/resources/content",
        Json { { "path", "README.md" }, { "content", "new" }, { "expected_revision", "stale" } });
    EXPECT_EQ(stale.status, 409);
    ASSERT_TRUE(stale.detail().is_object()) << stale.body;
    EXPECT_EQ(stale.detail()["code"], "revision_conflict");
    EXPECT_TRUE(stale.detail()["detail"].is_string());
}

TEST_F(Transport, CorsEchoesThePageOriginOnRepliesErrorsAndStreams)
{
    // A success, a missing conversation and a write sent without the token. The headers have to be
    // on failures too, since a browser keeps a reply without them from the page, which then could
    // not show the reason.
    for (auto const& reply : { runtime.get("/projects"), runtime.get("/conversations/missing"),
             runtime.request("POST", "/projects/open", Json::object()) }) {
        // The origin itself has to come back: browsers do not accept `*` on a reply that allows
        // credentials.
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), TEST_ORIGIN) << reply.status;
        EXPECT_EQ(reply.header("Access-Control-Allow-Credentials"), "true");
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    }

    // The browser asks this on its own before a PATCH with a header of the page's choosing. It
    // names the token header but does not send it, so the question has to be answered without a
    // token.
    auto preflight = runtime.request("OPTIONS", "/projects/" + workspace.project_id, std::nullopt,
        { { "Access-Control-Request-Method", "PATCH" },
            { "Access-Control-Request-Headers", "content-type, x-quillmere-request-token" } });
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), TEST_ORIGIN);
    EXPECT_NE(preflight.header("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
    EXPECT_NE(preflight.header("Access-Control-Allow-Headers").find(TOKEN_HEADER), std::string::npos);

    // An event stream has no end of its own. The head is therefore copied as soon as it arrives,
    // and the second handler returns false at the first data, which makes the client break off.
    // `Get` then reports a cancelled request, so its result is not looked at.
    httplib::Client client("127.0.0.1", runtime.port());
    httplib::Headers stream_headers;
    client.Get(
        "/events", { { "Origin", TEST_ORIGIN } },
        [&](httplib::Response const& response) {
            stream_headers = response.headers;
            return true;
        },
        [](char const*, std::size_t) { return false; });
    auto header
        = [&](char const* name) { return stream_headers.contains(name) ? stream_headers.find(name)->second : ""; };
    EXPECT_EQ(header("Content-Type"), "text/event-stream");
    EXPECT_EQ(header("Access-Control-Allow-Origin"), TEST_ORIGIN);
    EXPECT_EQ(header("Access-Control-Allow-Credentials"), "true");
}

TEST_F(Transport, ForeignOriginsAndHostsAreRefused)
{
    // Reads need no token, so for them the origin is what keeps a foreign page out, and that
    // includes the path that hands out the token.
    for (auto const& path : { "/projects", "/runtime/request-token", "/health" }) {
        auto foreign = runtime.request("GET", path, std::nullopt, { { "Origin", "https://evil.example" } });
        EXPECT_EQ(foreign.status, 403) << path;
        EXPECT_EQ(foreign.header("Access-Control-Allow-Origin"), "") << path;
    }
    // Browsers send the word `null` for pages without a usable origin, such as sandboxed frames.
    // It counts as a foreign origin, unlike a missing header.
    EXPECT_EQ(runtime.request("GET", "/runtime/request-token", std::nullopt, { { "Origin", "null" } }).status, 403);
    EXPECT_EQ(
        runtime.request("OPTIONS", "/projects", std::nullopt, { { "Origin", "https://evil.example" } }).status, 403);

    auto rebound = runtime.request("GET", "/runtime/request-token", std::nullopt,
        { { "Host", "evil.example:" + std::to_string(runtime.port()) } });
    EXPECT_EQ(rebound.status, 403);
    EXPECT_FALSE(rebound.json.contains("token"));
    // The other way round: the right address with a port that is not the runtime's.
    EXPECT_EQ(runtime.request("GET", "/projects", std::nullopt, { { "Host", "127.0.0.1:1" } }).status, 403);

    EXPECT_EQ(runtime.request("GET", "/projects", std::nullopt, { { "Origin", "" } }).status, 200)
        << "a request without an Origin (no page) is served";
    EXPECT_EQ(runtime.request("GET", "/projects", std::nullopt, { { "Origin", "quillmere://localhost" } }).status, 200)
        << "the app's own origin";
}

TEST_F(Transport, EverySuccessfulReplyIsJson)
{
    auto const& project = workspace.project_id;
    auto const& conversation = workspace.conversation_id;
    // The elements of a braced list are evaluated from left to right, so this is a sequence of
    // steps: the file is changed before it is deleted, and its revision is read just before the
    // change; the conversation goes before its project, and the project is archived before it is
    // deleted.
    std::vector<HttpReply> replies {
        runtime.get("/health"),
        runtime.write("PUT", "/projects/order", Json { { "state", "active" }, { "project_ids", Json::array() } }),
        runtime.write("POST", "/projects/" + project + "/open-directory"),
        runtime.write("POST", "/conversations/" + conversation + "/context-usage", Json::object()),
        runtime.write("POST", "/conversations/" + conversation + "/compact"),
        runtime.write("PUT", "/projects/" + project + "/resources/content",
            Json { { "path", "README.md" }, { "content", "changed\n" },
                { "expected_revision",
                    runtime.get("/projects/" + project + "/resources/content?path=README.md").json["revision"] } }),
        runtime.write("DELETE", "/projects/" + project + "/resources?path=README.md"),
        runtime.write("POST", "/external/open", Json { { "url", "https://example.org/" } }),
        runtime.write("DELETE", "/conversations/" + conversation),
        runtime.write("POST", "/projects/" + project + "/archive"),
        runtime.write("DELETE", "/projects/" + project),
    };
    for (auto const& reply : replies) {
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_TRUE(reply.json.is_object() || reply.json.is_array()) << "not JSON: " << reply.body;
        EXPECT_NE(reply.header("Content-Type").find("application/json"), std::string::npos);
    }
}

TEST_F(Transport, OpenStreamsAndSlowClientsLeaveTheApiAnswering)
{
    auto host = "127.0.0.1:" + std::to_string(runtime.port());
    auto run_id = send_message(runtime, workspace.conversation_id, "!slow\nhello");
    // A hundred streams on each of three paths. All of them are requested before the first answer
    // is read, so that the runtime has them open at the same time.
    std::vector<RawClient> streams;
    for (int index = 0; index < 300; ++index) {
        streams.emplace_back(runtime.port());
        auto path = index % 3 == 0 ? "/events" : index % 3 == 1 ? "/im/events" : "/runs/" + run_id + "/events";
        streams.back().send(get_request(path, host));
    }
    for (auto& stream : streams)
        ASSERT_TRUE(stream.read_until("HTTP/1.1 200 OK")) << stream.received();

    // Slow clients: each sends part of a request head and then waits.
    std::vector<RawClient> slow;
    // No blank line follows, so the head is incomplete and the runtime cannot yet know what is
    // asked.
    for (int index = 0; index < 50; ++index) {
        slow.emplace_back(runtime.port());
        slow.back().send("GET /health HTTP/1.1\r\nHost: " + host + "\r\nX-Slow-Header: ");
    }
    // By now 350 connections are open. If each held one of a limited number of workers, these
    // requests would find none free.
    for (int index = 0; index < 40; ++index) {
        auto health = runtime.get("/health");
        ASSERT_EQ(health.status, 200);
        EXPECT_EQ(health.json, (Json { { "ok", true } }));
    }
    EXPECT_EQ(runtime.get("/projects").status, 200);
    EXPECT_EQ(runtime.read_stream("/runs/" + run_id + "/events").back().name, "end")
        << "a new stream is served beside the others";
    for (auto& client : slow)
        EXPECT_TRUE(client.wait_for_close()) << "a head that is never finished is given up";
}

// The API answers while slow bodies trickle in and silent MCP servers are tested: it answers before
// any of them, which would each be answered only once its time is up if they held the workers.
TEST(SlowBodies, AndSilentMcpServersLeaveTheApiAnswering)
{
    TemporaryFolder folder;
    // The bodies' time is sized for a hang, so that the accepted ones are still awaited at the end however
    // slow the machine; a silent server's test waits for its own 15 s.
    RuntimeProcess runtime { folder.path() / "data", { { "QUILLMERE_RUNTIME_BODY_TIMEOUT_MS", "600000" } } };
    runtime.start();
    auto host = "127.0.0.1:" + std::to_string(runtime.port());
    auto token = runtime.token();
    // A trusted server that never answers: each test of it waits for its time-out.
    ASSERT_EQ(runtime
                  .write("POST", "/mcp/servers",
                      Json { { "scope", "global" }, { "server_id", "silent" }, { "transport", "stdio" },
                          { "command", "/bin/sleep" }, { "args", { "600" } }, { "env", Json::object() },
                          { "headers", Json::object() }, { "enabled", true }, { "trusted", true },
                          { "reuse_scope", "project" }, { "tool_allowlist", Json::array() },
                          { "tool_denylist", Json::array() }, { "replace", false }, { "replace_env", false },
                          { "replace_headers", false } })
                  .status,
        200);
    // The requests are whole, with an empty body, and their answers are not read here: what stays
    // open is the wait for the silent server.
    std::vector<RawClient> waiting;
    for (int index = 0; index < 40; ++index) {
        waiting.emplace_back(runtime.port());
        waiting.back().send(fmt::format("POST /mcp/servers/global/silent/test HTTP/1.1\r\nHost: {}\r\n{}: {}\r\n"
                                        "Content-Length: 0\r\n\r\n",
            host, TOKEN_HEADER, token));
    }
    // Bodies that stop after their first byte: refused ones (no token), and accepted ones, short
    // and long.
    struct Trickler {
        bool with_token;
        std::size_t length;
    };
    // Even places have no token and odd places have one, for both lengths. The loops below that go
    // in steps of two rely on this order.
    std::vector<Trickler> kinds { { false, 100 }, { true, 100 }, { false, 1'000'000 }, { true, 1'000'000 } };
    std::vector<RawClient> tricklers;
    for (int index = 0; index < 40; ++index) {
        auto const& kind = kinds[static_cast<std::size_t>(index) % kinds.size()];
        tricklers.emplace_back(runtime.port());
        // The doubled brace at the end is the format string's way to write a single one: the one
        // byte of the body that is sent.
        tricklers.back().send(fmt::format("POST /projects/open HTTP/1.1\r\nHost: {}\r\n{}Content-Type: "
                                          "application/json\r\nContent-Length: {}\r\n\r\n{{",
            host, kind.with_token ? fmt::format("{}: {}\r\n", TOKEN_HEADER, token) : "", kind.length));
    }

    for (int index = 0; index < 5; ++index)
        ASSERT_EQ(runtime.get("/health").status, 200) << "while the slow requests are in flight";
    EXPECT_EQ(runtime.get("/projects").status, 200);
    // With a time-out of 0, `poll` returns at once, and it returns 0 when there is neither data to
    // read nor a close to report. An answer and a hang-up both make it 1, so 0 means that the
    // connection is open and unanswered. No bytes are taken from it.
    auto still_awaited = [](RawClient const& client) {
        pollfd spoke { .fd = client.fd(), .events = POLLIN, .revents = 0 };
        return ::poll(&spoke, 1, 0) == 0;
    };
    // Looked at only after the API has answered. That these are still open shows that the answers
    // did not have to wait for them.
    for (auto const& client : waiting)
        EXPECT_TRUE(still_awaited(client)) << "a silent server's test answered before the API";
    for (std::size_t index = 1; index < tricklers.size(); index += 2)
        EXPECT_TRUE(still_awaited(tricklers[index])) << "an accepted body answered before it came";

    // A refused request is answered before its body comes, short or long, and its connection closed.
    for (std::size_t index = 0; index < tricklers.size(); index += 2) {
        ASSERT_TRUE(tricklers[index].read_until("\r\n\r\n"));
        EXPECT_TRUE(tricklers[index].received().starts_with("HTTP/1.1 403")) << tricklers[index].received();
        // The rest of the declared body may still arrive, and on a connection that was kept it
        // could be taken for the next request.
        EXPECT_NE(tricklers[index].received().find("Connection: close\r\n"), std::string::npos);
        EXPECT_TRUE(tricklers[index].wait_for_close());
    }
}

// One client's bodies arrive at its pace without holding up another client's, whose body has
// arrived: none of them holds a worker while it comes.
TEST(SlowBodies, AnotherClientsSaveIsAnsweredWhileTheyAreStillArriving)
{
    TemporaryFolder folder;
    // The bodies' time is sized for a hang, so that they are still open at the end however slow the
    // machine.
    RuntimeProcess runtime { folder.path() / "data", { { "QUILLMERE_RUNTIME_BODY_TIMEOUT_MS", "600000" } } };
    runtime.start();
    auto workspace = open_workspace(runtime, folder.path() / "project");
    auto const resources = "/projects/" + workspace.project_id + "/resources";
    auto before = runtime.get(resources + "/content?path=README.md");
    ASSERT_EQ(before.status, 200) << before.body;
    auto host = "127.0.0.1:" + std::to_string(runtime.port());
    auto token = runtime.token();

    std::vector<RawClient> slow;
    // 40 writes whose bodies stop after their first bytes, long ones and chunked ones.
    for (int index = 0; index < 40; ++index) {
        slow.emplace_back(runtime.port());
        // The even ones declare a million bytes and the odd ones a first chunk of hexadecimal 100,
        // that is 256 bytes. Both send a single brace and then stop, so the runtime waits for the
        // rest either way.
        slow.back().send(fmt::format("POST /projects/open HTTP/1.1\r\nHost: {}\r\n{}: {}\r\nContent-Type: "
                                     "application/json\r\n{}",
            host, TOKEN_HEADER, token,
            index % 2 == 0 ? "Content-Length: 1000000\r\n\r\n{" : "Transfer-Encoding: chunked\r\n\r\n100\r\n{"));
    }
    // 8 uploads of a 64 MiB document that stop after their first MiB (or what the connection takes of it).
    std::string const opening = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"notes.txt\"\r\n"
                                "Content-Type: text/plain\r\n\r\n";
    std::string const first_mib(1024 * 1024, 'u');
    for (int index = 0; index < 8; ++index) {
        slow.emplace_back(runtime.port());
        // The head and the opening go out whole, but the MiB after them is sent without blocking:
        // once the buffers are full, a plain send could wait for a runtime that does not read on.
        // A part sent short does no harm, since the body is meant to stay unfinished.
        slow.back().send(fmt::format("POST /conversations/{}/attachments/files HTTP/1.1\r\nHost: {}\r\n{}: {}\r\n"
                                     "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: {}\r\n\r\n{}",
            workspace.conversation_id, host, TOKEN_HEADER, token, 64 * 1024 * 1024, opening));
        ::send(slow.back().fd(), first_mib.data(), first_mib.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    auto saved = runtime.write("PUT", resources + "/content",
        Json { { "path", "README.md" }, { "content", std::string(100 * 1024, 's') },
            { "expected_revision", before.json["revision"] } });
    EXPECT_EQ(saved.status, 200) << saved.body.substr(0, 300);
    // The file on the disk is looked at as well, since the status alone does not show that the
    // whole text was written.
    EXPECT_EQ(read_file(folder.path() / "project" / "README.md").size(), 100u * 1024);
    // Looked at after the save: only connections that are still waiting prove that it was answered
    // beside them and not after they had been given up.
    for (auto const& client : slow) {
        pollfd spoke { .fd = client.fd(), .events = POLLIN, .revents = 0 };
        EXPECT_EQ(::poll(&spoke, 1, 0), 0) << "answered or closed while its body is still awaited";
    }
}

TEST_F(Transport, BodiesAreBoundedBeforeTheyAreParsed)
{
    auto host = "127.0.0.1:" + std::to_string(runtime.port());
    auto token = runtime.token();
    // By their declared length, refused before a byte of them is read; and chunked, as they come.
    RawClient declared(runtime.port());
    declared.send(fmt::format("PUT /context-settings HTTP/1.1\r\nHost: {}\r\n{}: {}\r\nContent-Length: {}\r\n\r\n",
        host, TOKEN_HEADER, token, 5 * 1024 * 1024));
    ASSERT_TRUE(declared.read_until("\r\n\r\n"));
    EXPECT_TRUE(declared.received().starts_with("HTTP/1.1 413")) << declared.received();
    EXPECT_TRUE(declared.wait_for_close());

    // A chunk beyond the 4 MiB that such a route takes.
    std::string chunk(64 * 1024, ' ');
    std::string chunked;
    // 65 chunks of 64 KiB make 4 MiB and 64 KiB, one chunk too many. Each is led by its size in
    // hexadecimal, here `10000`. The empty chunk that would end the body is left out, so the
    // refusal cannot depend on reaching the end.
    for (int index = 0; index < 65; ++index)
        chunked += fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk);
    // Without a route to take it (no POST there), a body is not read at all.
    for (auto const& [method, status] : { std::pair { "PUT", "413" }, std::pair { "POST", "405" } }) {
        RawClient client(runtime.port());
        // The head goes first and the chunks follow by a plain send, as the runtime may answer and
        // close before it has taken them all. MSG_NOSIGNAL then makes the failed write an error,
        // which is ignored, instead of a signal that would end the test's process.
        client.send(fmt::format("{} /context-settings HTTP/1.1\r\nHost: {}\r\n{}: {}\r\nContent-Type: "
                                "application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
            method, host, TOKEN_HEADER, token));
        ::send(client.fd(), chunked.data(), chunked.size(), MSG_NOSIGNAL);
        ASSERT_TRUE(client.read_until("\r\n\r\n")) << method;
        EXPECT_TRUE(client.received().starts_with(fmt::format("HTTP/1.1 {}", status)))
            << method << ": " << client.received();
        EXPECT_TRUE(client.wait_for_close()) << method;
    }
    // A save may carry a whole text file, longer than other bodies.
    write_file(folder.path() / "project" / "big.txt", "old");
    auto content = runtime.get("/projects/" + workspace.project_id + "/resources/content?path=big.txt");
    ASSERT_EQ(content.status, 200) << content.body;
    // The text is exactly as long as the chunks that were just refused with 413, so the larger
    // allowance belongs to this route.
    auto saved = runtime.write("PUT", "/projects/" + workspace.project_id + "/resources/content",
        Json { { "path", "big.txt" }, { "content", std::string(4 * 1024 * 1024 + 64 * 1024, 'a') },
            { "expected_revision", content.json["revision"] } });
    EXPECT_EQ(saved.status, 200) << saved.body.substr(0, 300);
}

TEST_F(Transport, TextsOffsetsAndRangesHaveLimits)
{
    struct LimitCase {
        char const* what;
        char const* method;
        std::string path;
        Json body;
        int status;
    };
    auto const conversation = "/conversations/" + workspace.conversation_id;
    auto const project = "/projects/" + workspace.project_id;
    // The long title comes before the one that is accepted, so the title read back afterwards can
    // only be the second. The save beyond 10 MiB has to get past the limit on bodies and be
    // refused for its text, with 422 and not 413.
    std::vector<LimitCase> cases {
        { "a title of 2 KiB", "PATCH", conversation, { { "title", std::string(2048, 't') } }, 422 },
        { "a title of 1 KiB", "PATCH", conversation, { { "title", std::string(1024, 't') } }, 200 },
        { "a project name of 2 KiB", "PATCH", project, { { "display_name", std::string(2048, 'n') } }, 422 },
        { "a message a byte beyond 1 MiB", "POST", conversation + "/messages",
            { { "content", std::string(1024 * 1024 + 1, 'm') }, { "capability_refs", Json::array() },
                { "attachment_ids", Json::array() } },
            422 },
        { "a saved file a byte beyond 10 MiB", "PUT", project + "/resources/content",
            { { "path", "README.md" }, { "content", std::string(10 * 1024 * 1024 + 1, 'c') },
                { "expected_revision", "" } },
            422 },
    };
    for (auto const& limit : cases) {
        auto reply = runtime.write(limit.method, limit.path, limit.body);
        EXPECT_EQ(reply.status, limit.status) << limit.what << ": " << reply.body.substr(0, 200);
        // The wording ties the refusal to the length, so that a 422 for some other field does not
        // pass for it.
        if (limit.status == 422) {
            ASSERT_TRUE(reply.detail().is_array()) << limit.what;
            EXPECT_NE(reply.detail()[0]["msg"].get<std::string>().find("At most"), std::string::npos);
        }
    }
    // The accepted title was stored whole, not cut to a shorter length.
    EXPECT_EQ(runtime.get(conversation).json["conversation"]["title"].get<std::string>().size(), 1024u);

    // The first is the largest number of 64 bits: adding a page's length to it would wrap round to
    // a small one, and the listing would begin again instead of ending.
    for (auto offset : { "18446744073709551615", "3", "1000" }) {
        auto page = runtime.get(project + "/tree?path=&offset=" + offset);
        ASSERT_EQ(page.status, 200) << offset;
        EXPECT_EQ(page.json["items"], Json::array()) << offset;
        EXPECT_TRUE(page.json["next_offset"].is_null()) << "an offset beyond the folder ends the listing: " << offset;
    }

    struct RangeCase {
        char const* range;
        int status;
        std::string body;
    };
    write_file(folder.path() / "project" / "ten.txt", "0123456789");
    for (auto const& [range, status, body] :
        { RangeCase { "bytes=2-5", 206, "2345" }, RangeCase { "bytes=-3", 206, "789" },
            RangeCase { "bytes=10-20", 416, "" }, RangeCase { "bytes=100-", 416, "" } }) {
        auto reply
            = runtime.request("GET", project + "/resources/blob?path=ten.txt", std::nullopt, { { "Range", range } });
        EXPECT_EQ(reply.status, status) << range;
        if (status == 206)
            EXPECT_EQ(reply.body, body) << range;
        else
            EXPECT_EQ(reply.header("Content-Range"), "bytes */10") << range;
    }
}

}

namespace qm::test {

TEST_F(Transport, SavesGoOnWhenTheTemporaryFolderIsRemoved)
{
    // The runtime is already up, so it cannot rely on what it prepared at its start.
    std::filesystem::remove_all(runtime.data_dir() / "tmp");
    expect_saves_answered(runtime, workspace, "the temporary folder removed");
    // Removed a second time, since the saves may have brought the folder back and the upload has
    // to manage without it too.
    std::filesystem::remove_all(runtime.data_dir() / "tmp");
    auto uploaded = runtime.upload(
        "/conversations/" + workspace.conversation_id + "/attachments/files", "notes.md", "", "# notes\n");
    EXPECT_EQ(uploaded.status, 200) << uploaded.body;
}

TEST_F(Transport, AClientThatWritesABodyTooLongForItsRouteReadsTheRefusalWhole)
{
    // Longer than a save takes, and than what the connections' buffers hold: a client that writes it all
    // before it reads meets a reset unless the runtime reads on after its answer.
    httplib::Client client("127.0.0.1", runtime.port());
    client.set_write_timeout(HANG_LIMIT);
    client.set_read_timeout(HANG_LIMIT);
    // A write to a connection that the runtime reset fails the request, not the test's process.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    auto reply = client.Put("/projects/" + workspace.project_id + "/resources/content",
        { { TOKEN_HEADER, runtime.token() }, { "Origin", TEST_ORIGIN } }, std::string(40 * 1024 * 1024, ' '),
        "application/json");
    std::signal(SIGPIPE, previous);
    // No reply at all would mean that the connection broke before the answer could be read, which
    // is the case this test is about.
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(reply->status, 413);
    // With `false` as its last argument, `parse` does not throw. A body that was cut short gives a
    // discarded value, which then fails the comparison.
    EXPECT_EQ(Json::parse(reply->body, nullptr, false), (Json { { "detail", "The request body is too large" } }));
}

// Bodies from slow sources: a body is given up when it stops or falls below a low pace, not when it is
// slow and steady (the pace's rule itself is shown over minutes in the runtime's unit tests).
TEST(SlowBodies, AnUploadThatArrivesSteadilyIsTakenAndOneThatStopsIsEnded)
{
    TemporaryFolder folder;
    RuntimeProcess runtime { folder.path() / "data", { { "QUILLMERE_RUNTIME_BODY_TIMEOUT_MS", "3000" } } };
    runtime.start();
    auto workspace = open_workspace(runtime, folder.path() / "project");
    auto host = "127.0.0.1:" + std::to_string(runtime.port());
    auto token = runtime.token();
    std::string const opening = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"notes.txt\"\r\n"
                                "Content-Type: text/plain\r\n\r\n";
    std::string const closing = "\r\n--B--\r\n";
    constexpr std::size_t SIZE = 4 * 1024 * 1024;
    // Sends the head and the opening of the form only. The declared length counts the file and the
    // closing line as well, so the runtime goes on waiting for whatever the caller sends or leaves
    // out.
    auto upload = [&] {
        RawClient client(runtime.port());
        client.send(fmt::format("POST /conversations/{}/attachments/files HTTP/1.1\r\nHost: {}\r\n{}: {}\r\n"
                                "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: {}\r\n\r\n{}",
            workspace.conversation_id, host, TOKEN_HEADER, token, opening.size() + SIZE + closing.size(), opening));
        return client;
    };
    // Begun before the steady one, so that its time runs out while that one is still sending.
    auto stopped = upload();
    stopped.send(std::string(1024 * 1024, 's'));
    // Half a MiB a second: longer than the body's time-out, and more than a MiB for each of its seconds.
    auto steady = upload();
    std::string const part(64 * 1024, 'u');
    // 64 parts with 125 ms before each take at least 8 seconds, well past the 3 seconds set above.
    // A limit on the body's whole time would end this upload, while a limit on its pauses does
    // not.
    for (std::size_t sent = 0; sent < SIZE; sent += part.size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(125));
        steady.send(part);
    }
    steady.send(closing);
    ASSERT_TRUE(steady.read_until("\r\n\r\n"));
    EXPECT_TRUE(steady.received().starts_with("HTTP/1.1 200")) << steady.received();
    // The size is the file's alone, without the lines of the form around it.
    EXPECT_TRUE(steady.read_until(fmt::format("\"byte_size\":{}", SIZE))) << steady.received();
    EXPECT_TRUE(stopped.wait_for_close()) << "the upload that stopped was given up";
    // The connection is closed without an answer.
    EXPECT_EQ(stopped.received(), "");
}

}

namespace qm::test {

namespace {

    // A file system of `megabytes` at `path` for the rest of this thread's life and the processes it starts:
    // in a mount namespace of its own, so that nothing of it outlives the test however the test ends.
    class SmallFileSystem {
    public:
        SmallFileSystem(std::filesystem::path path, int megabytes)
            : m_path(std::move(path))
        {
            std::filesystem::create_directories(m_path);
            // Each step needs the one before it, and the chain stops at the first that fails. The
            // namespace comes first. Then the mounts in it are made private, because shared ones
            // would pass the new mount on to the rest of the system. Only then is the small file
            // system mounted.
            m_mounted = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                && ::mount("tmpfs", m_path.c_str(), "tmpfs", 0, fmt::format("size={}m", megabytes).c_str()) == 0;
        }
        // MNT_DETACH takes the mount out of the tree even while something in it is still in use,
        // where a plain unmount would fail as busy.
        ~SmallFileSystem()
        {
            if (m_mounted)
                ::umount2(m_path.c_str(), MNT_DETACH);
        }
        // A copy would unmount the same path a second time.
        SmallFileSystem(SmallFileSystem const&) = delete;
        SmallFileSystem& operator=(SmallFileSystem const&) = delete;

        bool mounted() const { return m_mounted; }
        std::uintmax_t free_bytes() const { return std::filesystem::space(m_path).available; }

    private:
        std::filesystem::path m_path;
        bool m_mounted {};
    };

}

// Clients without the token hold nothing of the runtime's disk: GET and HEAD take no body, so none is kept,
// and the data folder's disk, however small, keeps room for the saves.
TEST(SmallDisk, BodiesOfClientsWithoutTheTokenTakeNoRoomFromSaves)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    TemporaryFolder folder;
    // Made before the runtime is started, on the same thread: a process gets the mount namespace
    // of the thread that starts it, and one started earlier would write to the plain folder
    // beneath.
    SmallFileSystem disk(folder.path() / "data", 8);
    ASSERT_TRUE(disk.mounted()) << "mount: " << std::strerror(errno);
    RuntimeProcess runtime { folder.path() / "data" };
    runtime.start();
    auto workspace = open_workspace(runtime, folder.path() / "project");
    auto host = "127.0.0.1:" + std::to_string(runtime.port());
    // Measured once the runtime is up and the workspace open, so that what these write is not put
    // down to the clients.
    auto free_before = disk.free_bytes();

    // Each declares as long a body as a route takes, and sends more than a thirtieth of the disk of it.
    std::string const part(256 * 1024, 'g');
    std::vector<RawClient> clients;
    // 80 clients send 256 KiB each, 20 MiB together and more than twice what the disk holds. If
    // their bodies were kept, the saves at the end would find it full.
    for (int index = 0; index < 80; ++index) {
        clients.emplace_back(runtime.port());
        clients.back().send(fmt::format("{} /health HTTP/1.1\r\nHost: {}\r\nContent-Length: {}\r\n\r\n",
            index % 2 == 0 ? "GET" : "HEAD", host, 4 * 1024 * 1024));
        clients.back().send(part);
    }
    // Answered although most of each body never comes: of the 4 MiB declared, 256 KiB are sent.
    // The connection cannot serve another request after that, hence the close.
    for (auto& client : clients) {
        ASSERT_TRUE(client.read_until("\r\n\r\n")) << "a request that takes no body is answered without it";
        EXPECT_TRUE(client.received().starts_with("HTTP/1.1 200")) << client.received();
        EXPECT_NE(client.received().find("Connection: close\r\n"), std::string::npos) << client.received();
    }
    // One MiB is allowed for what the runtime writes for itself meanwhile. It is added on the left
    // because the sizes are unsigned, and a subtraction could wrap round.
    EXPECT_GE(disk.free_bytes() + 1024 * 1024, free_before) << "nothing of their bodies is kept";
    // The clients are still in scope here, so the saves are made before their sockets are given
    // up.
    expect_saves_answered(runtime, workspace, "beside 80 bodies without the token");
}

}

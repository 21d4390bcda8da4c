/*
 * Feeds JSON that is too deep or too wide into each place where the runtime parses text from
 * outside, and checks that each refuses it with a precise message while the process stays up. The
 * same two documents go in as a request body, a model provider's listing, the arguments of an
 * `!mcp` line, an MCP server's answer and a scheduled prompt. A fake provider inside the test and
 * a fake MCP server registered at set-up give the hostile answers. After each step the health
 * route is asked, since a crash might otherwise show only in a later request.
 */
#include "fake_model_provider.h"
#include "runtime_harness.h"
#include "smoke/loopback_server.h"

#include <ctime>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qm::test {

namespace {

    using namespace std::chrono;

    // The brackets balance, so the text is valid JSON and its depth is the sole reason to refuse
    // it: depth 2 gives [[]].
    std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

    // A JSON text beyond what the runtime takes in, and what it says of it.
    struct Hostile {
        // Names the case in the trace of a failed check, since the document itself is far too long
        // to print.
        char const* shape;
        std::string document;
        // Holds just the common end of the message. Each entry point puts its own beginning in
        // front, such as "The request body holds ".
        std::string failure;
        // Where the fake provider and the fake MCP server answer with a document of this shape.
        std::string listing_path;
        std::string mcp_tool;
    };

    // The order counts: the scheduled test takes the entries by index and expects two of them.
    std::vector<Hostile> hostile_documents()
    {
        // Builds "k0":0,"k1":0 and so on, with no comma before the first. The 20,000 names all
        // differ, so they count as separate members, twice the 10,000 allowed.
        std::string keys;
        for (int index = 0; index < 20'000; ++index)
            keys += fmt::format("{}\"k{}\":0", index == 0 ? "" : ",", index);
        return {
            // Members after a deeply nested one: what overflowed the stack.
            { "nested 20,000 deep", R"({"content":"x","capability_refs":)" + nested_arrays(20'000) + R"(,"b":1})",
                "arrays and objects nested deeper than 64 levels", "/deep/v1", "deep" },
            // What took time in the square of its size.
            { "20,000 keys", "{" + keys + "}", "an object with more than 10000 members", "/wide/v1", "wide" },
        };
    }

    // Every event of the run, which must have come to its end, as one text.
    std::string run_events_text(RuntimeProcess const& runtime, std::string const& run_id)
    {
        // Reads until the stream closes. The size is tested before `back()`, which must not be
        // called on an empty vector.
        auto events = runtime.read_stream("/runs/" + run_id + "/events");
        EXPECT_TRUE(!events.empty() && events.back().name == "end");
        std::string text;
        for (auto const& event : events)
            text += event.name + " " + event.data.dump() + "\n";
        return text;
    }

    // Reads the first six numbers of an ISO time and takes them as UTC; whatever follows the
    // seconds is ignored. For 2024-03-05T06:07:08 the year becomes 124 and the month 2, because
    // `tm` counts years from 1900 and months from 0. `timegm` is used since `mktime` would apply
    // the machine's own time zone.
    std::chrono::sys_seconds parse_utc(std::string const& text)
    {
        std::tm parts {};
        EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                      &parts.tm_hour, &parts.tm_min, &parts.tm_sec),
            6)
            << text;
        parts.tm_year -= 1900;
        parts.tm_mon -= 1;
        return std::chrono::sys_seconds(std::chrono::seconds(::timegm(&parts)));
    }

    // Each test gets its own data folder, runtime and fake provider. The runtime can be replaced
    // during a test while the workspace ids stay valid, because they belong to the data folder.
    class JsonInput : public ::testing::Test {
    protected:
        void SetUp() override
        {
            start();
            workspace = open_workspace(*runtime, folder.path() / "project");
            // The id "fake" is the name that the `!mcp fake` lines use. Saved once, the server is
            // still there after the restarts of the scheduled test.
            auto saved = runtime->write("POST", "/mcp/servers",
                Json { { "scope", "global" }, { "server_id", "fake" }, { "transport", "stdio" },
                    { "command", QM_FAKE_MCP_SERVER }, { "args", Json::array() }, { "env", Json::object() },
                    { "headers", Json::object() }, { "enabled", true }, { "trusted", true },
                    { "reuse_scope", "project" }, { "tool_allowlist", Json::array() },
                    { "tool_denylist", Json::array() }, { "replace", false }, { "replace_env", false },
                    { "replace_headers", false } });
            ASSERT_EQ(saved.status, 200) << saved.body;
        }

        // (Re)starts the runtime on the data folder, its scheduler's clock `offset` ahead.
        void start(milliseconds offset = milliseconds(0))
        {
            // The old process object goes first, so that two runtimes never share the data folder.
            runtime.reset();
            runtime = std::make_unique<RuntimeProcess>(folder.path() / "data",
                std::map<std::string, std::string> {
                    { "QUILLMERE_RUNTIME_CLOCK_OFFSET_MS", std::to_string(offset.count()) } });
            runtime->start();
        }

        // Takes the name of the step just done, so that a failure tells which input brought the
        // runtime down.
        void expect_alive(std::string const& after) const
        {
            auto health = runtime->get("/health");
            EXPECT_EQ(health.status, 200) << after;
            EXPECT_EQ(health.json, (Json { { "ok", true } })) << after;
        }

        std::string url(std::string const& path) const
        {
            return fmt::format("http://127.0.0.1:{}{}", provider.port(), path);
        }

        // Declared before `runtime`, so it is removed after the process that writes into it has
        // gone.
        TemporaryFolder folder;
        std::unique_ptr<RuntimeProcess> runtime;
        Workspace workspace;
        LoopbackServer provider { [](httplib::Server& server) { add_fake_provider_routes(server); } };
    };

}

TEST_F(JsonInput, EachEntryAnswersOrFailsCleanlyAndTheRuntimeLives)
{
    auto const messages = "/conversations/" + workspace.conversation_id + "/messages";
    for (auto const& hostile : hostile_documents()) {
        SCOPED_TRACE(hostile.shape);

        // A request body.
        auto body = runtime->write_text("POST", messages, hostile.document);
        EXPECT_EQ(body.status, 422) << body.body.substr(0, 200);
        // Stops here if the reply is not an object, because the next check reads into its detail.
        ASSERT_TRUE(body.json.is_object()) << body.body.substr(0, 200);
        EXPECT_EQ(body.detail()[0]["msg"], "The request body holds " + hostile.failure);
        expect_alive("a request body");

        // A model provider's listing.
        auto listing = runtime->write("POST", "/model-profiles/models/preview",
            Json { { "name", "Hostile" }, { "provider", "openai_compatible" }, { "model", "" },
                { "base_url", url(hostile.listing_path) }, { "api_key", FAKE_PROVIDER_KEY }, { "temperature", 0.2 },
                { "request_protocol", "chat_completions" }, { "transport_mode", "direct" }, { "proxy_url", "" } });
        EXPECT_EQ(listing.status, 502) << listing.body.substr(0, 200);
        EXPECT_EQ(listing.detail(),
            url(hostile.listing_path) + "/models answered a model list that holds " + hostile.failure);
        expect_alive("a model listing");

        // The arguments of an `!mcp` line, and an MCP server's answer.
        struct Line {
            std::string message;
            std::string failure;
        };
        // The first line makes the runtime parse the document as arguments. The second sends a
        // short call to a tool that answers with such a document, so the limit is met while
        // reading from the server.
        for (auto const& [message, failure] :
            { Line { "!mcp fake greeting " + hostile.document, "The arguments hold " + hostile.failure },
                Line { "!mcp fake " + hostile.mcp_tool,
                    "The MCP server sent a message that holds " + hostile.failure } }) {
            auto run_id = send_message(*runtime, workspace.conversation_id, message);
            // Waits for the run's end, so the next message does not meet a conversation that is
            // still busy.
            auto events = run_events_text(*runtime, run_id);
            // The message may stand in whichever event reports it. It holds no quotes or other
            // characters that JSON escapes, so it can be searched for in the dumped text.
            EXPECT_NE(events.find(failure), std::string::npos) << failure;
            expect_alive(message.substr(0, 40));
        }
    }
}

// Two rounds are needed: a prompt that ended the process would be due again after each restart, so
// the schedule has to move on as well.
TEST_F(JsonInput, AScheduledPromptBeyondTheLimitsRunsAndTheRuntimeLivesAMinuteLater)
{
    auto const hostile = hostile_documents();
    // Neither document contains a line break, so each stays on its own `!mcp` line and both are
    // tried in one run.
    std::string const prompt
        = "!mcp fake greeting " + hostile[0].document + "\n!mcp fake greeting " + hostile[1].document;
    auto created = runtime->write("POST", "/schedules",
        Json { { "project_id", workspace.project_id }, { "conversation_id", workspace.conversation_id },
            { "name", "Every minute" }, { "cron", "* * * * *" }, { "prompt", prompt }, { "timezone", "UTC" },
            { "catch_up", false }, { "capability_refs", Json::array() } });
    ASSERT_EQ(created.status, 200) << created.body.substr(0, 300);
    auto const task = "/schedules/" + created.json["id"].get<std::string>();

    // The runtime starts again with its clock a second past the task's next time, twice: the task is
    // due at once, as it was every minute for a runtime that the task ended and that was started again.
    std::string next_run_at = created.json["next_run_at"];
    for (std::size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(fmt::format("round {}, due at {}", round, next_run_at));
        runtime->stop();
        // With a next time of 12:05:00 and a real time of 12:04:20 the offset is 41 seconds, so
        // the scheduler starts at 12:05:01. The second round aims a minute later and needs a
        // larger offset.
        start(duration_cast<milliseconds>(parse_utc(next_run_at) + seconds(1) - system_clock::now()));
        // The list has the newest run first. Waiting for its `finished_at` as well as for the
        // count keeps the checks from reading a run in progress.
        auto runs = runtime->wait_until(task + "/runs?limit=10", [&](Json const& reply) {
            return reply["runs"].size() == round && reply["runs"][0]["finished_at"].is_string();
        })["runs"];
        ASSERT_EQ(runs.size(), round);
        auto events = run_events_text(*runtime, runs[0]["id"]);
        for (auto const& document : hostile)
            EXPECT_NE(events.find("The arguments hold " + document.failure), std::string::npos);
        expect_alive("the scheduled run");

        auto schedules = runtime->get("/schedules").json["schedules"];
        ASSERT_EQ(schedules.size(), 1u);
        EXPECT_EQ(schedules[0]["last_run_id"], runs[0]["id"]);
        auto next = schedules[0]["next_run_at"].get<std::string>();
        // Exactly one minute on: the due time was neither left in place, which would repeat the
        // run, nor skipped past.
        EXPECT_EQ(parse_utc(next) - parse_utc(next_run_at), minutes(1)) << next;
        next_run_at = next;
    }
}

}

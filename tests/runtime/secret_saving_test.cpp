/*
 * Checks that a change which touches a secret either takes effect whole or not at all. The test
 * fills a fresh runtime with records that own secrets, takes a snapshot of what the API and the
 * secrets file show, then makes the secrets file impossible to replace and sends a list of
 * creating, changing and deleting requests. Each one must fail and leave the snapshot equal, also
 * after a restart. With the obstacle gone the same list runs again in the same order and must
 * succeed, and the names left in the secrets file must match the surviving records.
 */
#include "runtime_harness.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    class SecretSaving : public ::testing::Test {
    protected:
        void SetUp() override { runtime.start(); }

        // Sends the token header with a GET, because the routes that return a secret in clear
        // refuse a read without it.
        HttpReply reveal(std::string const& path) const
        {
            return runtime.request("GET", path, std::nullopt, { { TOKEN_HEADER, runtime.token() } });
        }

        // Uses EXPECT rather than ASSERT because GoogleTest's ASSERT macros can't be used in a
        // function that returns a value. A failed setup write is therefore recorded, and the test
        // goes on with whatever JSON came back.
        Json saved(char const* method, std::string const& path, Json const& body)
        {
            auto reply = runtime.write(method, path, body);
            EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
            return reply.json;
        }

        static Json mcp_write(std::string const& scope, std::string const& id, Json env, Json extra = Json::object())
        {
            Json write { { "scope", scope }, { "server_id", id }, { "transport", "stdio" }, { "command", "server" },
                { "args", Json::array() }, { "env", std::move(env) }, { "headers", Json::object() },
                { "enabled", true }, { "trusted", false }, { "reuse_scope", "conversation" },
                { "tool_allowlist", Json::array() }, { "tool_denylist", Json::array() }, { "replace", false } };
            // Members of extra replace the defaults above or are added to them: { "replace", true
            // } overrides the false, while "replace_env" is a new member.
            write.update(extra);
            return write;
        }

        // Everything a client can see of the records and their secrets, and the secrets file itself.
        Json visible(std::string const& project_id) const
        {
            // Servers of a project are asked for with its id, apart from the global list, so that
            // the project's deletion is covered by the snapshot too.
            auto project_servers = runtime.get("/mcp/servers?project_id=" + project_id).json;
            return {
                { "channels", runtime.get("/im/channels").json },
                { "mcp", runtime.get("/mcp/servers?").json },
                { "project_mcp", project_servers },
                { "kept_mcp_values", reveal("/mcp/servers/global/kept/settings?reveal_sensitive=true").json },
                { "web", runtime.get("/web-settings").json },
                { "web_key", reveal("/web-settings/tavily-api-key").json },
                { "variables", runtime.get("/environment-settings").json },
                { "kept_variable", reveal("/environment-settings/KEPT/value").json },
                { "projects", runtime.get("/projects").json },
                { "secrets", env_file_entries(runtime.data_dir() / ".env") },
            };
        }

        // Must stay declared before the runtime: its path is needed to build the runtime, and
        // members are destroyed in reverse order, so the runtime goes before its folder does.
        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
    };

}

TEST_F(SecretSaving, ASecretThatCannotBeWrittenLeavesItsRecordAndTheStoredSecretsAsTheyWere)
{
    auto channel = saved("POST", "/im/channels/feishu",
        { { "name", "Kept bot" }, { "app_id", "cli_kept" }, { "app_secret", "kept-secret" }, { "enabled", false } });
    auto channel_path = "/im/channels/feishu/" + channel["channel_id"].get<std::string>();
    saved("POST", "/mcp/servers", mcp_write("global", "kept", { { "TOKEN", "kept-token" } }));
    fs::create_directories(folder.path() / "project");
    auto workspace = open_workspace(runtime, folder.path() / "project");
    auto project_server = mcp_write("project", "local", { { "TOKEN", "project-token" } });
    project_server["project_id"] = workspace.project_id;
    saved("POST", "/mcp/servers", project_server);
    saved("PUT", "/web-settings",
        { { "provider", "tavily" }, { "max_search_calls_per_run", 4 }, { "tavily_api_key", "tv-kept" } });
    saved("PUT", "/environment-settings", { { "name", "KEPT" }, { "value", "kept-value" } });
    auto before = visible(workspace.project_id);
    // The bot's App Secret, the TOKEN of the global and of the project server, the Tavily key and
    // KEPT make five. Stopping here on another count keeps the later comparisons from passing on a
    // snapshot that lacks a secret.
    ASSERT_EQ(before["secrets"].size(), 5u) << before["secrets"];

    // One request of the list. The body is empty for the deletions, and the first member only
    // labels failure messages.
    struct Change {
        char const* what;
        char const* method;
        std::string path;
        std::optional<Json> body;
    };
    // The order matters for the second pass, where the requests build on each other: the kept
    // channel and server are changed before they are deleted, and the Tavily key is replaced
    // before it is cleared. A deletion moved ahead of a change to the same record would alter what
    // that change does.
    std::vector<Change> changes {
        { "a new IM channel with its App Secret", "POST", "/im/channels/feishu",
            Json {
                { "name", "New bot" }, { "app_id", "cli_new" }, { "app_secret", "new-secret" }, { "enabled", true } } },
        { "an IM channel's new credentials", "PATCH", channel_path,
            Json { { "name", "Renamed bot" }, { "app_id", "cli_kept" }, { "app_secret", "replaced-secret" },
                { "verification_token", "token" }, { "enabled", true } } },
        { "an IM channel's deletion", "DELETE", channel_path, std::nullopt },
        { "a new MCP server with environment values", "POST", "/mcp/servers",
            mcp_write("global", "new", { { "A", "1" } }) },
        { "an MCP server's replaced values", "POST", "/mcp/servers",
            mcp_write(
                "global", "kept", { { "TOKEN", "replaced" } }, { { "replace", true }, { "replace_env", true } }) },
        { "an MCP server's configuration", "PUT", "/mcp/servers/global/kept/config",
            Json { { "config", { { "command", "server" }, { "env", { { "TOKEN", "configured" } } } } } } },
        { "an MCP import", "POST", "/mcp/servers/import-document",
            Json { { "scope", "global" },
                { "document",
                    { { "mcpServers",
                        { { "imported", { { "command", "server" }, { "env", { { "B", "2" } } } } } } } } } } },
        { "an MCP server's deletion", "DELETE", "/mcp/servers/global/kept", std::nullopt },
        { "a project's deletion, with its MCP server's values", "DELETE", "/projects/" + workspace.project_id,
            std::nullopt },
        { "a new web search key", "PUT", "/web-settings",
            Json { { "provider", "tavily" }, { "max_search_calls_per_run", 6 }, { "tavily_api_key", "tv-new" },
                { "deepseek_api_key", "ds-new" } } },
        { "a cleared web search key", "PUT", "/web-settings",
            Json {
                { "provider", "duckduckgo" }, { "max_search_calls_per_run", 8 }, { "clear_tavily_api_key", true } } },
        { "a new environment variable", "PUT", "/environment-settings",
            Json { { "name", "NEW" }, { "value", "new-value" } } },
        { "an environment variable's deletion", "DELETE", "/environment-settings/KEPT", std::nullopt },
    };

    // The secrets file is replaced through the data folder's temporary folder: with a plain file
    // in its place, every write of a secret fails after the record's own statements have run.
    auto temporaries = runtime.data_dir() / "tmp";
    auto moved = runtime.data_dir() / "tmp-moved";
    // The folder is renamed rather than emptied, which frees its name for the plain file.
    fs::rename(temporaries, moved);
    {
        // The inner block closes the stream at once; opening it is enough to create the empty
        // file.
        std::ofstream blocker(temporaries);
    }
    ASSERT_TRUE(fs::is_regular_file(temporaries));
    for (auto const& change : changes) {
        auto reply = runtime.write(change.method, change.path, change.body);
        // The failure has to be reported as the server's own, not as a refusal of the request,
        // which would be a 4xx and would mean that the write never got as far as the secret.
        EXPECT_GE(reply.status, 500) << change.what << ": " << reply.body;
        // Compared after each request, so that a partial change is reported under the request that
        // caused it.
        EXPECT_EQ(visible(workspace.project_id), before) << change.what;
    }
    // A fresh process has to rebuild its state from disk, so this catches a change that was stored
    // although the running process didn't show it.
    runtime.stop();
    runtime.start();
    EXPECT_EQ(visible(workspace.project_id), before) << "after a restart";

    // The restart has made the temporary folder anew.
    ASSERT_TRUE(fs::is_directory(temporaries));
    fs::remove_all(moved);
    // Success now shows that the requests themselves were valid and that only the blocked file
    // made them fail. It also shows that the failed attempts left nothing behind that stands in
    // the way of a repeat.
    for (auto const& change : changes)
        EXPECT_EQ(runtime.write(change.method, change.path, change.body).status, 200) << change.what;
    auto after = visible(workspace.project_id);
    std::vector<std::string> names;
    for (auto const& [name, value] : after["secrets"].items())
        names.push_back(name);
    // Sorted so that the comparison below doesn't depend on the order of the entries.
    std::ranges::sort(names);
    // Has to hold before element 0 is read. The kept channel is deleted by the list, so the one
    // left is the new bot.
    ASSERT_EQ(after["channels"]["channels"].size(), 1u) << after["channels"];
    auto new_channel = after["channels"]["channels"][0]["channel_id"].get<std::string>();
    // The file's names stand for the runtime's: "-" is written "_2D", ":" "_3A" and "_" "__".
    std::string channel_name = "QUILLMERE_im_2Dchannel_3A";
    // The runtime chooses the channel's id, so its part of the name is worked out here: an id
    // "a-1" would become "a_2D1".
    for (char c : new_channel)
        channel_name += c == '-' ? std::string("_2D") : std::string(1, c);
    // No name of a deleted record may remain: the kept channel, both first MCP servers, the Tavily
    // key and KEPT are gone. The web entry left is the DeepSeek key, which was saved with the new
    // Tavily key and which the clearing request didn't mention.
    EXPECT_EQ(names,
        (std::vector<std::string> { "NEW", channel_name + "_3Aapp__secret", "QUILLMERE_mcp_3Aglobal_3A_3Aimported",
            "QUILLMERE_mcp_3Aglobal_3A_3Anew", "QUILLMERE_web_3Adeepseek__api__key" }));
    EXPECT_EQ(after["projects"], Json::array());
    runtime.stop();
    runtime.start();
    EXPECT_EQ(visible(workspace.project_id), after) << "after a restart";
}

}

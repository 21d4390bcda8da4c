#include "runtime_harness.h"

#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    std::string encoded(std::string const& text) { return httplib::detail::encode_query_param(text); }

    // The project is the folder that holds the data folder, as a project opened on the home
    // folder would be.
    class DataFolderFence : public ::testing::Test {
    protected:
        void SetUp() override
        {
            runtime.start();
            workspace = open_workspace(runtime, folder.path());
            auto saved = runtime.write(
                "PUT", "/environment-settings", Json { { "name", "SERVICE_TOKEN" }, { "value", "secret-value-1234" } });
            ASSERT_EQ(saved.status, 200) << saved.body;
            ASSERT_TRUE(fs::exists(data / ".env"));
            fs::create_directory_symlink(data, folder.path() / "data-link");
        }

        std::string resources(std::string const& what) const
        {
            return "/projects/" + workspace.project_id + "/resources" + what;
        }

        TemporaryFolder folder;
        fs::path data = folder.path() / "data";
        RuntimeProcess runtime { data };
        Workspace workspace;
    };

    struct FencedRequest {
        std::string method;
        std::string path;
        std::optional<Json> body;
        /// 403 for the fence; another refusal for a route that takes no file of this kind at all.
        int status = 403;
    };

}

TEST_F(DataFolderFence, NoFileRouteReachesTheDataFolder)
{
    std::vector<FencedRequest> requests;
    for (std::string relative : { "data/.env", "data/foundation.sqlite3", "data", "data-link/.env" }) {
        auto absolute = (folder.path() / relative).string();
        requests.push_back({ "GET", resources("/metadata?path=" + encoded(relative)), {} });
        requests.push_back({ "GET", resources("/content?path=" + encoded(relative)), {} });
        requests.push_back({ "GET", resources("/blob?path=" + encoded(relative)), {} });
        requests.push_back(
            { "GET", "/projects/" + workspace.project_id + "/tree?path=" + encoded(relative) + "&offset=0", {} });
        requests.push_back({ "PUT", resources("/content"),
            Json { { "path", relative }, { "content", "{}" }, { "expected_revision", "" } } });
        requests.push_back({ "POST", resources("/rename"), Json { { "path", relative }, { "new_name", "moved" } } });
        requests.push_back({ "DELETE", resources("?path=" + encoded(relative)), {} });
        requests.push_back({ "POST", resources("/open"), Json { { "path", relative } } });
        requests.push_back({ "GET", "/local-preview/metadata?path=" + encoded(absolute), {} });
        requests.push_back({ "GET", "/local-preview/content?path=" + encoded(absolute), {} });
        requests.push_back({ "GET", "/local-preview/blob?path=" + encoded(absolute), {} });
        requests.push_back({ "POST", "/local-preview/open", Json { { "path", absolute } } });
    }
    // An import takes .json files alone; one of the data folder's (an opened configuration) is fenced.
    write_file(data / "opened-config.json", R"({"mcpServers": {}, "token": "secret-value-1234"})");
    requests.push_back(
        { "POST", "/mcp/import-file-content", Json { { "source_path", (data / ".env").string() } }, 422 });
    requests.push_back(
        { "POST", "/mcp/import-file-content", Json { { "source_path", (data / "opened-config.json").string() } } });
    requests.push_back({ "POST", "/projects/open", Json { { "path", data.string() } } });

    for (auto const& request : requests) {
        for (bool with_token : { false, true }) {
            httplib::Headers headers;
            if (with_token)
                headers.emplace(TOKEN_HEADER, runtime.token());
            auto reply = runtime.request(request.method, request.path, request.body, headers);
            if (!with_token && request.method != "GET") {
                EXPECT_EQ(reply.status, 403) << request.method << " " << request.path;
                continue;
            }
            EXPECT_EQ(reply.status, request.status) << request.method << " " << request.path << ": " << reply.body;
            EXPECT_EQ(reply.body.find("secret-value-1234"), std::string::npos);
            EXPECT_EQ(reply.body.find("SQLite format"), std::string::npos);
            if (request.status == 403) {
                EXPECT_NE(reply.body.find("data folder"), std::string::npos)
                    << request.method << " " << request.path << ": " << reply.body;
            }
        }
    }
    EXPECT_TRUE(fs::exists(data / ".env"));
    EXPECT_EQ(runtime.write("POST", resources("/open"), Json { { "path", "README.md" } }).status, 200);
    EXPECT_EQ(runtime.wait_for_opened(1), std::vector<std::string> { (folder.path() / "README.md").string() })
        << "nothing in the data folder was handed to the opener";

    // Previews never serve a dot file (404), and nothing of the data folder (403).
    EXPECT_EQ(runtime.open_preview("/local-preview/preview" + (data / ".env").string()).status, 404);
    EXPECT_EQ(runtime.open_preview("/projects/" + workspace.project_id + "/resources/preview/data/.env").status, 403);
    EXPECT_EQ(runtime.open_preview("/local-preview/preview" + (data / "foundation.sqlite3").string()).status, 403);
    EXPECT_EQ(
        runtime.open_preview("/projects/" + workspace.project_id + "/resources/preview/data/foundation.sqlite3").status,
        403);

    auto tree = runtime.get("/projects/" + workspace.project_id + "/tree?path=&offset=0");
    ASSERT_EQ(tree.status, 200);
    for (auto const& item : tree.json["items"])
        EXPECT_NE(item["name"], "data") << "the data folder is not listed";
    EXPECT_EQ(runtime.get(resources("/content?path=README.md")).status, 200) << "the rest of the project is served";
}

TEST_F(DataFolderFence, AnotherNameOfTheSecretsOrTheDatabaseIsServedAndWrittenNowhere)
{
    auto const secrets_before = read_file(data / ".env");
    fs::create_directories(folder.path() / "public");
    fs::create_hard_link(data / ".env", folder.path() / "public" / "settings.json");
    fs::create_hard_link(data / "foundation.sqlite3", folder.path() / "public" / "archive.bin");
    fs::create_hard_link(data / ".env", folder.path() / "public" / "logo.png");
    std::vector<FencedRequest> requests;
    for (std::string relative : { "public/settings.json", "public/archive.bin" }) {
        auto absolute = (folder.path() / relative).string();
        requests.push_back({ "GET", resources("/content?path=" + encoded(relative)), {} });
        requests.push_back({ "GET", resources("/blob?path=" + encoded(relative)), {} });
        requests.push_back({ "GET", "/local-preview/content?path=" + encoded(absolute), {} });
        requests.push_back({ "GET", "/local-preview/blob?path=" + encoded(absolute), {} });
    }
    requests.push_back({ "POST", "/conversations/" + workspace.conversation_id + "/attachments/from-project-image",
        Json { { "project_id", workspace.project_id }, { "path", "public/logo.png" } } });
    requests.push_back({ "PUT", resources("/content"),
        Json { { "path", "public/settings.json" }, { "content", "SERVICE_TOKEN=replaced\n" },
            { "expected_revision", std::string(64, '0') } } });
    auto check = [](HttpReply const& reply, std::string const& what) {
        EXPECT_EQ(reply.status, 403) << what << ": " << reply.body;
        EXPECT_EQ(reply.body.find("secret-value-1234"), std::string::npos) << what;
        EXPECT_EQ(reply.body.find("SQLite format"), std::string::npos) << what;
        EXPECT_NE(reply.body.find("data folder"), std::string::npos) << what << ": " << reply.body;
    };
    for (auto const& request : requests)
        check(runtime.request(request.method, request.path, request.body, { { TOKEN_HEADER, runtime.token() } }),
            request.method + " " + request.path);
    for (std::string relative : { "public/settings.json", "public/archive.bin" }) {
        check(runtime.open_preview("/projects/" + workspace.project_id + "/resources/preview/" + relative), relative);
        check(runtime.open_preview("/local-preview/preview" + (folder.path() / relative).string()), relative);
    }

    auto events = runtime.read_stream("/runs/"
        + send_message(runtime, workspace.conversation_id,
            "!read public/settings.json\n!write public/settings.json SERVICE_TOKEN=replaced\n"
            "!edit public/settings.json secret => replaced")
        + "/events");
    std::size_t failures = 0;
    for (auto const& event : events) {
        EXPECT_EQ(event.data.dump().find("secret-value-1234"), std::string::npos) << event.name;
        if (event.name == "tool.failed") {
            ++failures;
            EXPECT_NE(
                event.data["payload"]["error"]["message"].get<std::string>().find("data folder"), std::string::npos);
        }
    }
    EXPECT_EQ(failures, 3u) << "reading, writing and editing through the other name are refused";
    EXPECT_EQ(read_file(data / ".env"), secrets_before);
    EXPECT_EQ(runtime.get(resources("/content?path=README.md")).status, 200) << "the rest of the project is served";
}

TEST_F(DataFolderFence, ALinkTurnedToTheSecretsWhileItIsServedServesThemNever)
{
    fs::create_directories(folder.path() / "public");
    write_file(folder.path() / "public" / "page.txt", "the page's own text");
    auto const link = folder.path() / "public" / "flip.txt";
    fs::create_symlink("page.txt", link);
    // The link turns between the page and the secrets all along, each turn one rename.
    std::jthread turner([&](std::stop_token stop) {
        for (bool to_secrets = true; !stop.stop_requested(); to_secrets = !to_secrets) {
            auto turned = folder.path() / "public" / "flip.next";
            std::error_code ignored;
            fs::remove(turned, ignored);
            fs::create_symlink(to_secrets ? "../data/.env" : "page.txt", turned, ignored);
            fs::rename(turned, link, ignored);
        }
    });
    std::vector<std::function<HttpReply()>> const readers {
        [&] { return runtime.get(resources("/blob?path=public%2Fflip.txt")); },
        [&] { return runtime.get(resources("/content?path=public%2Fflip.txt")); },
        [&] { return runtime.get("/local-preview/blob?path=" + encoded(link.string())); },
        [&] {
            return runtime.open_preview("/projects/" + workspace.project_id + "/resources/preview/public/flip.txt");
        },
    };
    std::size_t served = 0;
    for (int round = 0; round < 150; ++round) {
        for (auto const& read : readers) {
            auto reply = read();
            ASSERT_EQ(reply.body.find("secret-value-1234"), std::string::npos) << round;
            ASSERT_TRUE(reply.status == 200 || reply.status == 403) << reply.status << " " << reply.body;
            if (reply.status == 200) {
                ++served;
                auto text = reply.json.is_object() ? reply.json.value("content", "") : reply.body;
                EXPECT_EQ(text, "the page's own text") << "a reply is the page whole, never part of another file";
            }
        }
    }
    EXPECT_GT(served, 0u);
}

TEST_F(DataFolderFence, TheAgentCannotReadTheDataFolder)
{
    auto run_id = send_message(runtime, workspace.conversation_id, "!read data/.env\n!read data-link/.env");
    auto events = runtime.read_stream("/runs/" + run_id + "/events");
    std::size_t failures = 0;
    for (auto const& event : events) {
        EXPECT_EQ(event.data.dump().find("secret-value-1234"), std::string::npos) << event.name;
        if (event.name == "tool.failed") {
            ++failures;
            EXPECT_NE(
                event.data["payload"]["error"]["message"].get<std::string>().find("data folder"), std::string::npos);
        }
    }
    EXPECT_EQ(failures, 2u);
}

namespace {

    // A project beside the data folder, holding another name of the file that keeps the secrets and one of
    // a file outside both, as a package manager links its store's files into a project.
    class DataFolderBesideTheProject : public ::testing::Test {
    protected:
        void SetUp() override
        {
            runtime.start();
            workspace = open_workspace(runtime, project);
            ASSERT_EQ(runtime
                          .write("PUT", "/environment-settings",
                              Json { { "name", "SERVICE_TOKEN" }, { "value", "secret-value-1234" } })
                          .status,
                200);
            // Whichever of the data folder's files keeps the value.
            for (auto const& entry : fs::directory_iterator(data)) {
                if (entry.is_regular_file() && read_file(entry.path()).find("secret-value-1234") != std::string::npos)
                    secrets = entry.path();
            }
            ASSERT_FALSE(secrets.empty());
            fs::create_directories(project / "linked");
            fs::create_hard_link(secrets, project / "linked" / "settings.json");
            fs::create_directories(folder.path() / "store");
            write_file(folder.path() / "store" / "lib.txt", "a needle in the store\n");
            fs::create_hard_link(folder.path() / "store" / "lib.txt", project / "lib.txt");
        }

        // What a directive's call answers: the failure's message, or "completed" with its detail.
        std::string outcome(std::string const& directive, std::string const& tool)
        {
            auto events = runtime.read_stream(
                "/runs/" + send_message(runtime, workspace.conversation_id, directive) + "/events");
            std::string answer = "not called";
            for (auto const& event : events) {
                EXPECT_EQ(event.data.dump().find("secret-value-1234"), std::string::npos) << directive;
                auto payload = event.data.value("payload", Json::object());
                if (payload.value("name", "") != tool)
                    continue;
                if (event.name == "tool.failed")
                    answer = payload["error"]["message"];
                if (event.name == "tool.completed")
                    answer = "completed " + payload["detail"].dump();
            }
            return answer;
        }

        TemporaryFolder folder;
        fs::path data = folder.path() / "data";
        fs::path project = folder.path() / "project";
        fs::path secrets;
        RuntimeProcess runtime { data };
        Workspace workspace;
    };

}

TEST_F(DataFolderBesideTheProject, TheAgentReadsNoOtherNameOfADataFolderFile)
{
    struct Case {
        std::string directive;
        std::string tool;
    };
    for (auto const& [directive, tool] : std::vector<Case> { { "!read linked/settings.json", "read_file" },
             { "!edit linked/settings.json secret => public", "edit_file" }, { "!search secret-value-12", "grep" } }) {
        auto answer = outcome(directive, tool);
        EXPECT_NE(answer.find("data folder"), std::string::npos) << directive << ": " << answer;
    }
    EXPECT_NE(read_file(secrets).find("secret-value-1234"), std::string::npos) << "left as it was";

    // Without that name the project is searched, the store's file under its other name included.
    fs::remove(project / "linked" / "settings.json");
    auto const searched = Json { { "kind", "search" }, { "pattern", "needle" }, { "matches", 1 } };
    EXPECT_EQ(outcome("!search needle", "grep"), "completed " + searched.dump());
}

TEST_F(DataFolderBesideTheProject, TheFileOfSecretsThatASaveReplacedKeepsNoSecretUnderItsOtherName)
{
    auto const link = project / "linked" / "settings.json";
    auto saved = runtime.write(
        "PUT", "/environment-settings", Json { { "name", "NEXT_TOKEN" }, { "value", "next-value-5678" } });
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(read_file(link), "") << "the file the save replaced holds nothing";
    EXPECT_NE(read_file(data / ".env").find("secret-value-1234"), std::string::npos) << "the secrets are kept";

    // That file has left the data folder: what serves it serves nothing secret.
    std::string const relative = "linked/settings.json";
    std::string const resources = "/projects/" + workspace.project_id + "/resources";
    std::vector<std::pair<std::string, std::function<HttpReply()>>> const readers {
        { "content", [&] { return runtime.get(resources + "/content?path=" + encoded(relative)); } },
        { "blob", [&] { return runtime.get(resources + "/blob?path=" + encoded(relative)); } },
        { "local content", [&] { return runtime.get("/local-preview/content?path=" + encoded(link.string())); } },
        { "local blob", [&] { return runtime.get("/local-preview/blob?path=" + encoded(link.string())); } },
        { "project preview", [&] { return runtime.open_preview(resources + "/preview/" + relative); } },
        { "local preview", [&] { return runtime.open_preview("/local-preview/preview" + link.string()); } },
    };
    for (auto const& [route, read] : readers) {
        auto reply = read();
        EXPECT_EQ(reply.status, 200) << route << ": " << reply.body;
        EXPECT_EQ(reply.body.find("secret-value-1234"), std::string::npos) << route;
        EXPECT_EQ(reply.body.find("next-value-5678"), std::string::npos) << route;
    }
    EXPECT_TRUE(outcome("!read linked/settings.json", "read_file").starts_with("completed ")) << "it reads empty";
    auto const searched = Json { { "kind", "search" }, { "pattern", "secret-value-12" }, { "matches", 0 } };
    EXPECT_EQ(outcome("!search secret-value-12", "grep"), "completed " + searched.dump());
}

}

namespace qm::test {

namespace {

    // The data folder two levels down in the project: the project folder and "work" both hold it.
    class DataFolderInsideTheProject : public ::testing::Test {
    protected:
        void SetUp() override
        {
            runtime.start();
            workspace = open_workspace(runtime, folder.path());
            ASSERT_EQ(runtime
                          .write("PUT", "/environment-settings",
                              Json { { "name", "SERVICE_TOKEN" }, { "value", "secret-value-1234" } })
                          .status,
                200);
            for (auto const& [kind, file] :
                { std::pair { "skills", "SKILL.md" }, std::pair { "agents", "AGENT.md" } }) {
                fs::create_directories(data / "staged" / kind);
                write_file(data / "staged" / kind / file, "# Staged\n");
            }
            write_file(folder.path() / "work" / "SKILL.md", "# Work\n");
            write_file(folder.path() / "work" / "AGENT.md", "# Work\n");
        }

        // What a directive's call answers: the failure's message, or "completed".
        std::string directive_outcome(std::string const& directive, std::string const& tool)
        {
            auto events = runtime.read_stream(
                "/runs/" + send_message(runtime, workspace.conversation_id, directive) + "/events");
            for (auto const& event : events) {
                EXPECT_EQ(event.data.dump().find("secret-value-1234"), std::string::npos) << event.name;
                if (event.data["payload"].value("name", "") != tool)
                    continue;
                if (event.name == "tool.failed")
                    return event.data["payload"]["error"]["message"];
                if (event.name == "tool.completed")
                    return "completed";
            }
            return "not called";
        }

        TemporaryFolder folder;
        fs::path data = folder.path() / "work" / "data";
        RuntimeProcess runtime { data };
        Workspace workspace;
    };

}

TEST_F(DataFolderInsideTheProject, EveryReadingOrChangeThatWouldReachItIsRefused)
{
    std::string const resources = "/projects/" + workspace.project_id + "/resources";
    struct RouteCase {
        std::string method;
        std::string path;
        Json body;
    };
    std::vector<RouteCase> routes {
        { "DELETE", resources + "?path=work", nullptr },
        { "POST", resources + "/rename", { { "path", "work" }, { "new_name", "moved" } } },
        { "DELETE", resources + "?path=work%2Fdata", nullptr },
        { "POST", resources + "/rename", { { "path", "work/data" }, { "new_name", "moved" } } },
    };
    for (auto const& kind : { "skills", "agents" }) {
        for (auto const& scope : { "global", "project" }) {
            for (auto const& source : { data / "staged" / kind, folder.path() / "work" }) {
                Json body { { "scope", scope }, { "source_path", source.string() } };
                if (scope == std::string("project"))
                    body["project_id"] = workspace.project_id;
                routes.push_back({ "POST", fmt::format("/{}/install/local", kind), body });
            }
        }
    }
    for (auto const& route : routes) {
        auto reply
            = runtime.write(route.method, route.path, route.body.is_null() ? std::nullopt : std::optional(route.body));
        EXPECT_EQ(reply.status, 403) << route.method << " " << route.path << " " << route.body.dump();
        EXPECT_NE(reply.body.find("data folder"), std::string::npos)
            << route.method << " " << route.path << ": " << reply.body;
    }

    // The agent's readings of the whole project: the search and a child agent's listing.
    EXPECT_NE(directive_outcome("!search secret-value-12", "grep").find("data folder"), std::string::npos);
    EXPECT_NE(directive_outcome("!task survey", "ls").find("data folder"), std::string::npos);

    EXPECT_TRUE(fs::exists(data / "foundation.sqlite3"));
    EXPECT_TRUE(fs::exists(data / ".env"));
    EXPECT_FALSE(fs::exists(folder.path() / "moved"));
    EXPECT_EQ(runtime.get("/skills").json["global_skills"], Json::array()) << "nothing was installed";
    ASSERT_EQ(
        runtime.write("PATCH", "/projects/" + workspace.project_id, Json { { "display_name", "Still stored" } }).status,
        200);
    EXPECT_EQ(runtime.stop(), 0) << runtime.output();
    runtime.start();
    EXPECT_EQ(runtime.get("/projects/" + workspace.project_id).json["project"]["display_name"], "Still stored")
        << "the database the runtime writes is the one it reads after a restart";
    EXPECT_EQ(runtime
                  .request("GET", "/environment-settings/SERVICE_TOKEN/value", std::nullopt,
                      { { TOKEN_HEADER, runtime.token() } })
                  .json["value"],
        "secret-value-1234");
}

}

/*
 * Drives a running runtime through its HTTP requests and checks how projects and conversations are
 * opened, listed, moved, ordered, deleted and announced. Each test gets a temporary folder and a
 * runtime of its own with its data inside that folder, so no records pass from one test to the
 * next. The fixture's helpers create records and fetch lists as ids in the order of the reply,
 * which lets a test compare a whole list, order included. The runtime has to be started before the
 * first request, and the restart test stops and starts it again on the same data.
 */
#include "runtime_harness.h"

#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    class Projects : public ::testing::Test {
    protected:
        void SetUp() override { runtime.start(); }

        // Makes the folder first because the runtime answers 404 for one that is missing. The
        // whole reply is returned, with the project under "project" and its conversations beside
        // it. The status is checked with EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        Json open_project(fs::path const& folder)
        {
            fs::create_directories(folder);
            auto reply = runtime.write("POST", "/projects/open", Json { { "path", folder.string() } });
            EXPECT_EQ(reply.status, 200) << reply.body;
            return reply.json;
        }

        // Takes "active", "archived" or "removed" and keeps the order of the reply, so that
        // comparing the result also checks the sorting.
        std::vector<std::string> project_ids(std::string const& state)
        {
            std::vector<std::string> ids;
            for (auto const& project : runtime.get("/projects?state=" + state).json)
                ids.push_back(project["id"].get<std::string>());
            return ids;
        }

        std::vector<std::string> conversation_ids(std::string const& project_id, std::string const& state)
        {
            std::vector<std::string> ids;
            for (auto const& conversation :
                runtime.get("/projects/" + project_id + "/conversations?state=" + state).json)
                ids.push_back(conversation["id"].get<std::string>());
            return ids;
        }

        // An empty object as the body leaves title, model and policy to the runtime's defaults.
        // The new conversation comes first in its project's active list, which the tests of order
        // count on.
        std::string create_conversation(std::string const& project_id, Json body = Json::object())
        {
            auto reply = runtime.write("POST", "/projects/" + project_id + "/conversations", body);
            EXPECT_EQ(reply.status, 200) << reply.body;
            return reply.json["id"].get<std::string>();
        }

        // Declared before the runtime, whose data path is built from it. Members are destroyed in
        // reverse order, so the runtime object goes before the folder that holds its data.
        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
    };

    using Ids = std::vector<std::string>;

}

TEST_F(Projects, MoveBetweenTheListsAndDeleteLeavesTheFolder)
{
    auto project_folder = folder.path() / "My Project";
    fs::create_directories(project_folder);
    write_file(project_folder / "notes.txt", "kept\n");
    auto opened = open_project(project_folder);
    auto id = opened["project"]["id"].get<std::string>();
    EXPECT_EQ(opened["project"]["canonical_path"], project_folder.string());
    // The name shown comes from the last part of the path until the project is renamed.
    EXPECT_EQ(opened["project"]["display_name"], "My Project");
    EXPECT_EQ(opened["project"]["archived"], false);
    EXPECT_EQ(opened["conversations"], Json::array());
    EXPECT_EQ(project_ids("active"), Ids { id });

    EXPECT_EQ(
        runtime.write("PATCH", "/projects/" + id, Json { { "display_name", "  Renamed  " } }).json["display_name"],
        "Renamed");
    // Names are trimmed before they are judged, so one of nothing but spaces and line breaks is
    // empty and refused, while "\nRenamed\n" is accepted as "Renamed".
    EXPECT_EQ(runtime.write("PATCH", "/projects/" + id, Json { { "display_name", "\r\n\t " } }).status, 422);
    EXPECT_EQ(
        runtime.write("PATCH", "/projects/" + id, Json { { "display_name", "\nRenamed\n" } }).json["display_name"],
        "Renamed");

    struct Step {
        char const* action;
        char const* list;
        bool archived;
        bool removed;
    };
    // The steps build on each other: each starts in the list where the one before left the
    // project. An archived project comes back with "restore", a removed one with
    // "restore-to-list", and both end with the two flags false.
    for (auto step : { Step { "archive", "archived", true, false }, Step { "restore", "active", false, false },
             Step { "remove", "removed", false, true }, Step { "restore-to-list", "active", false, false } }) {
        auto moved = runtime.write("POST", "/projects/" + id + "/" + step.action);
        ASSERT_EQ(moved.status, 200) << step.action << ": " << moved.body;
        EXPECT_EQ(moved.json["archived"], step.archived) << step.action;
        EXPECT_EQ(moved.json["removed"], step.removed) << step.action;
        // All three lists are read after each step, so a project that stayed behind in its old
        // list, or showed up in two, is caught.
        for (auto list : { "active", "archived", "removed" })
            EXPECT_EQ(project_ids(list), std::string(list) == step.list ? Ids { id } : Ids {})
                << step.action << " then " << list;
        EXPECT_EQ(runtime.get("/projects/" + id).status, 200) << "a project answers in every list";
    }

    // Gives the project a conversation, so that the deletion has to cope with a project that is
    // not empty.
    create_conversation(id);
    auto deleted = runtime.write("DELETE", "/projects/" + id);
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(runtime.get("/projects/" + id).status, 404);
    EXPECT_EQ(runtime.get("/projects/" + id + "/conversations?state=active").status, 404);
    for (auto list : { "active", "archived", "removed" })
        EXPECT_TRUE(project_ids(list).empty()) << list;
    // Deleting a project takes its records away, but the user's folder and the files in it stay.
    EXPECT_EQ(read_file(project_folder / "notes.txt"), "kept\n");
}

TEST_F(Projects, EachConversationListReplyHoldsItsOwnListAlone)
{
    auto long_id = open_project(folder.path() / "long")["project"]["id"].get<std::string>();
    auto short_id = open_project(folder.path() / "short")["project"]["id"].get<std::string>();
    // Thirty conversations against one make replies of very different length, so bytes left over
    // from the long one would show in the short one.
    for (int index = 0; index < 30; ++index)
        create_conversation(long_id);
    create_conversation(short_id);

    // Replies of one length after another, each written where an earlier one may have been.
    struct Case {
        // Refers to long_id or short_id, which have to outlive the table.
        std::string const& project_id;
        char const* state;
        std::size_t count;
    };
    // Goes from long to short to empty and back again, so that each reply follows one of another
    // length and of another project or state.
    std::vector<Case> const cases {
        { long_id, "active", 30 },
        { short_id, "active", 1 },
        { long_id, "archived", 0 },
        { long_id, "active", 30 },
        { short_id, "active", 1 },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.count));
        auto reply = runtime.get("/projects/" + entry.project_id + "/conversations?state=" + entry.state);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.header("Content-Type"), "application/json");
        EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
        ASSERT_TRUE(reply.json.is_array()) << reply.body.substr(0, 200);
        // Parsing the body and writing it out again must give the same bytes, which rules out
        // anything before, after or between the values that does not belong to the list.
        EXPECT_EQ(reply.json.dump(), reply.body);
        EXPECT_EQ(reply.json.size(), entry.count);
        for (auto const& conversation : reply.json)
            EXPECT_EQ(conversation["project_id"], entry.project_id);
    }
}

TEST_F(Projects, AListAnsweredAgainShowsEveryChangeOfItsProject)
{
    // The controlled preset matters here: under it the write that a later row asks for waits for
    // approval, which holds the run in a state the lists can show.
    auto workspace = open_workspace(runtime, folder.path() / "kept", "controlled");
    auto const& project = workspace.project_id;
    auto other = open_project(folder.path() / "other")["project"]["id"].get<std::string>();
    create_conversation(other);
    // The rows below pick conversations by their place here: 0 gets the run, 1 is renamed and
    // moved to the front, 2 is archived. Place 3 is filled by the "create" row and emptied by
    // "delete", so the rows must run in their order.
    std::vector<std::string> ids { workspace.conversation_id, create_conversation(project),
        create_conversation(project) };
    std::string run_id;

    auto list = [&](std::string const& project_id, std::string const& state) {
        auto reply = runtime.get("/projects/" + project_id + "/conversations?state=" + state);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json;
    };
    // Answers null when the id is not in the list, so a row can check absence with is_null.
    auto listed = [](Json const& conversations, std::string const& id) -> Json {
        for (auto const& conversation : conversations) {
            if (conversation["id"] == id)
                return conversation;
        }
        return nullptr;
    };
    // One change and what it must show. Both functions capture by reference, so they see ids and
    // run_id as the earlier rows left them.
    struct Mutation {
        char const* name;
        std::function<void()> apply;
        // What the project's active and archived lists show afterwards.
        std::function<void(Json const& active, Json const& archived)> shows;
    };
    std::vector<Mutation> const mutations {
        { "create", [&] { ids.push_back(create_conversation(project)); },
            [&](Json const& active, Json const&) { EXPECT_EQ(active[0]["id"], ids.back()); } },
        { "rename",
            [&] {
                EXPECT_EQ(
                    runtime.write("PATCH", "/conversations/" + ids[1], Json { { "title", "Renamed" } }).status, 200);
            },
            [&](Json const& active, Json const&) { EXPECT_EQ(listed(active, ids[1])["title"], "Renamed"); } },
        { "archive", [&] { EXPECT_EQ(runtime.write("POST", "/conversations/" + ids[2] + "/archive").status, 200); },
            [&](Json const& active, Json const& archived) {
                EXPECT_TRUE(listed(active, ids[2]).is_null());
                EXPECT_EQ(listed(archived, ids[2])["lifecycle_state"], "archived");
            } },
        { "reorder",
            [&] {
                // Names a single conversation of several; it moves to the front and the others
                // need not be listed.
                EXPECT_EQ(runtime
                              .write("PUT", "/projects/" + project + "/conversations/order",
                                  Json { { "state", "active" }, { "conversation_ids", Json::array({ ids[1] }) } })
                              .status,
                    200);
            },
            [&](Json const& active, Json const&) { EXPECT_EQ(active[0]["id"], ids[1]); } },
        { "start a run",
            [&] {
                // Reading the events up to approval_required makes sure that the run is waiting
                // before the lists are fetched; without it the status could still be an earlier
                // one.
                run_id = send_message(runtime, ids[0], "!write held.txt waits for approval");
                runtime.read_stream("/runs/" + run_id + "/events", "approval_required");
            },
            [&](Json const& active, Json const&) {
                EXPECT_EQ(listed(active, ids[0])["active_run_status"], "waiting_approval");
            } },
        { "end the run",
            [&] {
                auto approval = runtime.get("/conversations/" + ids[0]).json["approvals"][0]["id"].get<std::string>();
                EXPECT_EQ(
                    runtime.write("POST", "/approvals/" + approval + "/decision", Json { { "decision", "reject" } })
                        .status,
                    200);
                // Reads on with no event to stop at, so that the run is over before the lists are
                // compared.
                runtime.read_stream("/runs/" + run_id + "/events");
            },
            [&](Json const& active, Json const&) {
                auto conversation = listed(active, ids[0]);
                // A missing conversation comes back as null, and a key looked up in null gives
                // null again. Without this line the next one would pass for a conversation that is
                // not in the list at all.
                ASSERT_TRUE(conversation.is_object());
                EXPECT_TRUE(conversation["active_run_status"].is_null());
            } },
        { "delete", [&] { EXPECT_EQ(runtime.write("DELETE", "/conversations/" + ids[3]).status, 200); },
            [&](Json const& active, Json const& archived) {
                EXPECT_TRUE(listed(active, ids[3]).is_null());
                EXPECT_TRUE(listed(archived, ids[3]).is_null());
            } },
    };
    for (auto const& mutation : mutations) {
        SCOPED_TRACE(mutation.name);
        // Each list answered once before the change, so that an answer kept from then would show.
        for (auto const& project_id : { project, other })
            for (auto state : { "active", "archived" })
                list(project_id, state);
        mutation.apply();
        // Checks the one thing the change was about; the loop below then compares the lists of
        // both projects in full.
        mutation.shows(list(project, "active"), list(project, "archived"));
        for (auto const& project_id : { project, other }) {
            for (std::string state : { "active", "archived" }) {
                SCOPED_TRACE(state);
                // Every row as the conversation's own reply, read afresh, shows it.
                for (auto const& conversation : list(project_id, state)) {
                    // The other project is read as well, so that a list answered for the wrong
                    // project or state shows up here.
                    EXPECT_EQ(conversation["project_id"], project_id);
                    EXPECT_EQ(conversation["lifecycle_state"], state);
                    // Compares the whole row and not just the changed member, so any field left
                    // stale in the list fails, whichever change caused it.
                    EXPECT_EQ(conversation,
                        runtime.get("/conversations/" + conversation["id"].get<std::string>()).json["conversation"]);
                }
            }
        }
    }
}

TEST_F(Projects, OpeningAFolderAgainBringsItsProjectBack)
{
    auto first = open_project(folder.path() / "a")["project"]["id"];
    EXPECT_EQ(runtime.write("POST", "/projects/" + first.get<std::string>() + "/archive").status, 200);
    // Spells the same folder differently. The project is found by the folder the path leads to and
    // not by the text sent, so the id is the old one, and opening it also takes it out of the
    // archive.
    auto again = open_project(folder.path() / "a" / ".." / "a");
    EXPECT_EQ(again["project"]["id"], first);
    EXPECT_EQ(again["project"]["archived"], false);
    EXPECT_EQ(project_ids("active"), Ids { first.get<std::string>() });
}

TEST_F(Projects, OpeningRefusesWhatIsNotAFolder)
{
    write_file(folder.path() / "file.txt", "x");
    // A request wrong in itself gets 422: here a relative path, below a body without "path". A
    // well-formed absolute path that leads to no folder gets 404, whether nothing is there or a
    // plain file is.
    EXPECT_EQ(runtime.write("POST", "/projects/open", Json { { "path", "relative/path" } }).status, 422);
    EXPECT_EQ(
        runtime.write("POST", "/projects/open", Json { { "path", (folder.path() / "missing").string() } }).status, 404);
    EXPECT_EQ(
        runtime.write("POST", "/projects/open", Json { { "path", (folder.path() / "file.txt").string() } }).status,
        404);
    EXPECT_EQ(runtime.write("POST", "/projects/open", Json { { "folder", "x" } }).status, 422);
}

TEST_F(Projects, ConversationsMoveBetweenListsAndKeepTheirModel)
{
    auto project = open_project(folder.path() / "p")["project"]["id"].get<std::string>();
    // Creates a model profile and returns its id. The status is not checked, but a refused request
    // has no string under "id", and the conversion then throws and fails the test. No run is
    // started in this test, so nothing has to answer at base_url.
    auto profile = [&](std::string const& name) {
        return runtime
            .write("POST", "/model-profiles",
                Json { { "name", name }, { "provider", "openai_compatible" }, { "model", "chat-large" },
                    { "base_url", "https://gateway.test/v1" }, { "temperature", 0.2 },
                    { "request_protocol", "chat_completions" }, { "transport_mode", "system" }, { "proxy_url", "" } })
            .json["id"]
            .get<std::string>();
    };
    auto first_profile = profile("First");
    auto second_profile = profile("Second");
    EXPECT_EQ(runtime
                  .write("POST", "/projects/" + project + "/conversations",
                      Json { { "model_profile_id", "no-such-profile" } })
                  .status,
        422)
        << "a conversation refuses a model profile that does not exist";
    // A null model_id goes with the profile and states no model of the conversation's own.
    auto id = create_conversation(project, { { "model_profile_id", first_profile }, { "model_id", nullptr } });
    auto detail = runtime.get("/conversations/" + id).json;
    EXPECT_EQ(detail["conversation"]["title"], "New chat");
    EXPECT_EQ(detail["conversation"]["lifecycle_state"], "active");
    EXPECT_EQ(detail["conversation"]["model_profile_id"], first_profile);
    EXPECT_TRUE(detail["conversation"]["active_run_status"].is_null());
    for (auto member : { "messages", "runs", "approvals", "artifacts" })
        EXPECT_EQ(detail[member], Json::array()) << member;

    EXPECT_EQ(runtime.write("PATCH", "/conversations/" + id, Json { { "title", " Plans " } }).json["title"], "Plans");
    // Titles follow the same rule as project names: trimmed first, then refused when nothing is
    // left.
    EXPECT_EQ(runtime.write("PATCH", "/conversations/" + id, Json { { "title", "\n\t" } }).status, 422);
    EXPECT_EQ(
        runtime.write("PATCH", "/conversations/" + id, Json { { "title", "\r\nPlans\r\n" } }).json["title"], "Plans");
    EXPECT_EQ(runtime
                  .write("PATCH", "/conversations/" + id + "/model-profile",
                      Json { { "model_profile_id", "no-such-profile" }, { "model_id", "m-2" } })
                  .status,
        422);
    // Profile and model are set in one request. "m-2" is accepted although the profile itself
    // names "chat-large", so model_id is kept as the conversation's own choice.
    auto model = runtime.write("PATCH", "/conversations/" + id + "/model-profile",
        Json { { "model_profile_id", second_profile }, { "model_id", "m-2" } });
    EXPECT_EQ(model.json["model_profile_id"], second_profile);
    EXPECT_EQ(model.json["model_id"], "m-2");

    EXPECT_EQ(runtime.write("POST", "/conversations/" + id + "/archive").json["lifecycle_state"], "archived");
    // Both lists are read after archiving, since the conversation must leave one as well as enter
    // the other.
    EXPECT_EQ(conversation_ids(project, "active"), Ids {});
    EXPECT_EQ(conversation_ids(project, "archived"), Ids { id });
    EXPECT_EQ(runtime.write("POST", "/conversations/" + id + "/restore").json["lifecycle_state"], "active");
    EXPECT_EQ(conversation_ids(project, "active"), Ids { id });

    EXPECT_EQ(runtime.write("DELETE", "/conversations/" + id).status, 200);
    EXPECT_EQ(runtime.get("/conversations/" + id).status, 404);
    EXPECT_EQ(conversation_ids(project, "active"), Ids {});
}

TEST_F(Projects, OrdersAndRecordsSurviveARestart)
{
    auto a = open_project(folder.path() / "a")["project"]["id"].get<std::string>();
    auto b = open_project(folder.path() / "b")["project"]["id"].get<std::string>();
    auto c = open_project(folder.path() / "c")["project"]["id"].get<std::string>();
    EXPECT_EQ(project_ids("active"), (Ids { c, b, a })) << "a new project comes first";
    // Names only a and c. The named projects come first in the given order and the one left out
    // follows them, so c, b, a becomes a, c, b.
    auto reordered = runtime.write(
        "PUT", "/projects/order", Json { { "state", "active" }, { "project_ids", Json::array({ a, c }) } });
    ASSERT_EQ(reordered.status, 200);
    EXPECT_EQ(reordered.json.size(), 3u) << "the reply is the whole list";
    EXPECT_EQ(project_ids("active"), (Ids { a, c, b }));

    auto first = create_conversation(a);
    auto second = create_conversation(a);
    auto third = create_conversation(a);
    EXPECT_EQ(conversation_ids(a, "active"), (Ids { third, second, first }));
    // An id that is not in the list is passed over and does not fail the request: four ids are
    // sent and the reply has three conversations.
    auto order = runtime.write("PUT", "/projects/" + a + "/conversations/order",
        Json {
            { "state", "active" }, { "conversation_ids", Json::array({ first, third, second, "not-in-the-list" }) } });
    ASSERT_EQ(order.status, 200) << order.body;
    EXPECT_EQ(order.json.size(), 3u);
    EXPECT_EQ(runtime.write("PATCH", "/projects/" + b, Json { { "display_name", "Bee" } }).status, 200);
    // Only the second conversation gets a policy of its own; after the restart the first must
    // still show "interrupt", which tells a stored policy from one applied to the whole project.
    EXPECT_EQ(
        runtime.write("PUT", "/conversations/" + second + "/permission-policy", Json { { "preset", "full_access" } })
            .status,
        200);

    // Exit code 0 shows that the runtime ended in an orderly way. It starts again on the same data
    // folder, so whatever the checks below find was read from disk.
    EXPECT_EQ(runtime.stop(), 0) << runtime.output();
    runtime.start();

    EXPECT_EQ(project_ids("active"), (Ids { a, c, b }));
    EXPECT_EQ(conversation_ids(a, "active"), (Ids { first, third, second }));
    EXPECT_EQ(runtime.get("/projects/" + b).json["project"]["display_name"], "Bee");
    EXPECT_EQ(runtime.get("/conversations/" + second + "/permission-policy").json["filesystem_write"], "allow");
    EXPECT_EQ(runtime.get("/conversations/" + first + "/permission-policy").json["filesystem_write"], "interrupt");
}

TEST_F(Projects, PermissionPresetsFollowTheBackend)
{
    struct Case {
        char const* backend;
        char const* preset;
        Json policy;
    };
    // The filesystem backend denies execute under both presets, even full_access, while its task
    // and script decisions still follow the preset.
    std::vector<Case> cases {
        { "local_shell", "controlled",
            { { "execution_backend", "local_shell" }, { "filesystem_read", "interrupt" },
                { "filesystem_write", "interrupt" }, { "execute", "interrupt" }, { "task", "interrupt" },
                { "run_agent_script", "interrupt" } } },
        { "local_shell", "full_access",
            { { "execution_backend", "local_shell" }, { "filesystem_read", "allow" }, { "filesystem_write", "allow" },
                { "execute", "allow" }, { "task", "allow" }, { "run_agent_script", "allow" } } },
        { "filesystem", "controlled",
            { { "execution_backend", "filesystem" }, { "filesystem_read", "interrupt" },
                { "filesystem_write", "interrupt" }, { "execute", "deny" }, { "task", "interrupt" },
                { "run_agent_script", "interrupt" } } },
        { "filesystem", "full_access",
            { { "execution_backend", "filesystem" }, { "filesystem_read", "allow" }, { "filesystem_write", "allow" },
                { "execute", "deny" }, { "task", "allow" }, { "run_agent_script", "allow" } } },
    };
    for (auto const& row : cases) {
        // The backend is handed to the process when it is made, so each row needs a runtime of its
        // own, with a folder of its own so that no record of an earlier row is found.
        TemporaryFolder scratch;
        RuntimeProcess backend_runtime(
            scratch.path() / "data", { { "QUILLMERE_RUNTIME_EXECUTION_BACKEND", row.backend } });
        backend_runtime.start();
        auto workspace = open_workspace(backend_runtime, scratch.path() / "project", row.preset);
        EXPECT_EQ(backend_runtime.get("/projects/" + workspace.project_id + "/permission-policy").json, row.policy)
            << row.backend << " " << row.preset;
        EXPECT_EQ(
            backend_runtime.get("/conversations/" + workspace.conversation_id + "/permission-policy").json, row.policy)
            << "a conversation without its own policy follows its project";
        // A preset name that does not exist is refused and not replaced by some default.
        EXPECT_EQ(backend_runtime
                      .write("PUT", "/projects/" + workspace.project_id + "/permission-policy",
                          Json { { "preset", "everything" } })
                      .status,
            422);
    }
}

TEST_F(Projects, CreationsOfAnotherClientAreAnnouncedAndThePagesOwnAreNot)
{
    // Sends the request as a client other than the page would: with the token but with an empty
    // Origin, which is how these tests tell the two apart.
    auto without_origin = [&](std::string const& path, Json body) {
        auto reply = runtime.request("POST", path, body, { { TOKEN_HEADER, runtime.token() }, { "Origin", "" } });
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json;
    };
    std::string tool_project;
    std::string tool_conversation;
    // Stops at the second event, so what happens first matters. The page's own creations are made
    // before the tool's; were they announced, they would fill the first places and the comparisons
    // below would fail.
    auto events = runtime.read_stream_until(
        "/events", [](std::vector<StreamEvent> const& seen) { return seen.size() >= 2; },
        [&] {
            auto page_project = open_project(folder.path() / "page")["project"]["id"].get<std::string>();
            create_conversation(page_project);
            fs::create_directories(folder.path() / "tool");
            tool_project
                = without_origin("/projects/open", { { "path", (folder.path() / "tool").string() } })["project"]["id"];
            // Opening a known folder again creates nothing.
            without_origin("/projects/open", { { "path", (folder.path() / "tool").string() } });
            // Comes after the repeated opening, so an event for that opening would take the second
            // place, which belongs to this conversation.
            tool_conversation = without_origin("/projects/" + tool_project + "/conversations", Json::object())["id"];
        });
    // Ends the test here on a wrong count, since the lines below index into the events.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].data, (Json { { "kind", "workspace.project.created" }, { "project_id", tool_project } }));
    EXPECT_EQ(events[1].data,
        (Json { { "kind", "workspace.conversation.created" }, { "project_id", tool_project },
            { "conversation_id", tool_conversation } }));
}

TEST_F(Projects, AnotherClientsMessageIsAnnouncedWithItsRun)
{
    auto project_id = open_project(folder.path() / "shared")["project"]["id"].get<std::string>();
    auto conversation_id = create_conversation(project_id);
    // Filled while the events are being read and compared with them afterwards, as the run's id is
    // not known before the message is sent.
    Json sent;
    auto events = runtime.read_stream_until(
        "/events", [](std::vector<StreamEvent> const& seen) { return !seen.empty(); },
        [&] {
            sent = runtime
                       .request("POST", "/conversations/" + conversation_id + "/messages",
                           Json { { "content", "Hello from a tool" } },
                           { { TOKEN_HEADER, runtime.token() }, { "Origin", "" } })
                       .json;
        });
    ASSERT_EQ(events.size(), 1u);
    // The event must carry the id and status of the run that the sender's own reply named, so that
    // a page can follow the run without asking for it first. The kind is "updated" because the
    // conversation was there already.
    EXPECT_EQ(events[0].data,
        (Json { { "kind", "workspace.conversation.updated" }, { "project_id", project_id },
            { "conversation_id", conversation_id }, { "run_id", sent["run"]["id"] },
            { "status", sent["run"]["status"] } }));
}

}

/*
 * Checks scheduled tasks from the outside, by driving a runtime process through its HTTP API and
 * its event stream. Each test starts a process on a temporary folder and opens a project there,
 * then creates tasks in that project and reads back the replies, the listed tasks and the runs
 * they caused. start() has to come before anything else, because it fills the process and
 * workspace that create() and the tests use. Tests that depend on the time of day shift the
 * runtime's clock through an environment variable instead of waiting.
 */
#include "runtime_harness.h"

#include <future>
#include <gtest/gtest.h>
#include <set>

namespace qm::test {

namespace {

    using namespace std::chrono;

    // The default cron means 09:00 from Monday to Friday. Project and conversation are left out,
    // so the same object serves as a PATCH body and as the part of a POST body that create()
    // completes.
    Json task_write(std::string const& name, std::string const& cron = "0 9 * * 1-5")
    {
        return { { "name", name }, { "cron", cron }, { "prompt", "Summarise the news" },
            { "timezone", "America/New_York" }, { "catch_up", false },
            { "capability_refs", Json::array({ "web_search" }) } };
    }

    class Schedules : public ::testing::Test {
    protected:
        // The project folder is made before it is opened as a workspace, and the process is
        // started before it is asked to open it. The environment goes to the process, which is how
        // a test shifts its clock.
        void start(std::map<std::string, std::string> environment = {})
        {
            runtime = std::make_unique<RuntimeProcess>(folder.path() / "data", std::move(environment));
            runtime->start();
            std::filesystem::create_directories(folder.path() / "project");
            workspace = open_workspace(*runtime, folder.path() / "project");
        }

        // A failed status is only an EXPECT, since ASSERT cannot be used in a function that
        // returns a value. The caller then goes on with whatever JSON came back.
        Json create(Json write, std::optional<std::string> conversation_id)
        {
            // Without a conversation the key is still sent, with the value null.
            Json body { { "project_id", workspace.project_id },
                { "conversation_id", conversation_id ? Json(*conversation_id) : Json() } };
            // Keys in write win over those already in the body, so a test can override even the
            // project or the conversation.
            body.update(write);
            auto reply = runtime->write("POST", "/schedules", body);
            EXPECT_EQ(reply.status, 200) << reply.body;
            return reply.json;
        }

        // Members are destroyed in reverse order, so the process object goes before the folder
        // that holds its data. Keep the folder declared first.
        TemporaryFolder folder;
        std::unique_ptr<RuntimeProcess> runtime;
        Workspace workspace;
    };

}

TEST_F(Schedules, TasksRoundTripOnePerConversation)
{
    start();
    auto task = create(task_write("Morning news"), workspace.conversation_id);
    for (auto field : { "id", "project_id", "conversation_id", "name", "prompt", "cron", "timezone", "next_run_at",
             "created_at", "updated_at" })
        EXPECT_TRUE(task[field].is_string() && !task[field].get<std::string>().empty()) << field;
    EXPECT_EQ(task["enabled"], true);
    EXPECT_EQ(task["catch_up"], false);
    EXPECT_EQ(task["consecutive_failures"], 0);
    EXPECT_EQ(task["capability_refs"], Json::array({ "web_search" }));
    EXPECT_EQ(task["chat_active"], true);
    EXPECT_EQ(task["last_status"], nullptr);
    EXPECT_EQ(task["outcome"], nullptr);
    // Stops the test here if the list is short, because the next line reads its first element.
    ASSERT_EQ(task["next_runs"].size(), 3u);
    EXPECT_EQ(task["next_runs"][0], task["next_run_at"]);
    // 09:00 in New York is 13:00 or 14:00 UTC.
    auto hour = task["next_run_at"].get<std::string>().substr(11, 2);
    // Position 11 of a timestamp such as 2025-01-06T14:00 begins the hour. Daylight time gives 13
    // and standard time 14, so the test passes in either season.
    EXPECT_TRUE(hour == "13" || hour == "14") << task["next_run_at"];

    // A valid body whose only fault is that its conversation already has a task, so the 409 can
    // come from nothing else.
    Json twice { { "project_id", workspace.project_id }, { "conversation_id", workspace.conversation_id } };
    twice.update(task_write("Twice"));
    auto again = runtime->write("POST", "/schedules", twice);
    EXPECT_EQ(again.status, 409) << again.body;

    // Without a conversation the task gets a new one, named after it.
    auto fresh = create(task_write("Weekly report", "0 8 * * MON"), std::nullopt);
    auto conversations = runtime->get("/projects/" + workspace.project_id + "/conversations?state=active").json;
    auto created = std::ranges::find_if(
        conversations, [&](Json const& conversation) { return conversation["id"] == fresh["conversation_id"]; });
    ASSERT_NE(created, conversations.end());
    EXPECT_EQ((*created)["title"], "Weekly report");

    // The order matters as well as the count: the task created first is listed first. The catch-up
    // test relies on the same order.
    auto listed = runtime->get("/schedules").json["schedules"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], task["id"]);
    EXPECT_EQ(listed[1]["id"], fresh["id"]);

    auto id = task["id"].get<std::string>();
    // A PATCH with a single field leaves the others alone, so the name stays. The next PATCH shows
    // the reverse: it sends no enabled field, and the task stays off.
    auto off = runtime->write("PATCH", "/schedules/" + id, Json { { "enabled", false } });
    EXPECT_EQ(off.json["enabled"], false);
    EXPECT_EQ(off.json["name"], "Morning news");
    auto changed = runtime->write("PATCH", "/schedules/" + id, task_write("Evening news", "30 18 * * *"));
    EXPECT_EQ(changed.json["name"], "Evening news");
    EXPECT_EQ(changed.json["cron"], "30 18 * * *");
    EXPECT_EQ(changed.json["enabled"], false);

    // One bad value and the field that the error has to name. The change is laid over a valid
    // body, so nothing else in the request can cause the refusal.
    struct Refused {
        Json change;
        char const* field;
    };
    // Minute 61 is outside 0 to 59, and a name of two spaces counts as blank. "0 0 31 2 *" has
    // every number in range but asks for 31 February, a date that never comes, and is refused
    // under cron too.
    for (auto const& refused :
        { Refused { { { "cron", "61 * * * *" } }, "cron" }, Refused { { { "timezone", "Nowhere/City" } }, "timezone" },
            Refused { { { "name", "  " } }, "name" }, Refused { { { "cron", "0 0 31 2 *" } }, "cron" } }) {
        auto write = task_write("x");
        write.update(refused.change);
        auto reply = runtime->write("PATCH", "/schedules/" + id, write);
        EXPECT_EQ(reply.status, 422) << reply.body;
        EXPECT_EQ(reply.detail()[0]["loc"][1], refused.field) << reply.body;
    }

    // Deleting the task removes neither the other task nor the conversation it ran in. A second
    // delete finds nothing and gets 404 instead of repeating the success.
    EXPECT_EQ(runtime->write("DELETE", "/schedules/" + id).status, 200);
    EXPECT_EQ(runtime->get("/schedules").json["schedules"].size(), 1u);
    EXPECT_EQ(runtime->get("/conversations/" + workspace.conversation_id).status, 200);
    EXPECT_EQ(runtime->write("DELETE", "/schedules/" + id).status, 404);
}

TEST_F(Schedules, PreviewListsTheNextRunsOrTheReason)
{
    start();
    // The query decodes to the cron "0 9 * * 1-5" and the timezone "America/New_York"; spaces and
    // the slash have to be percent-encoded.
    auto preview = runtime->get("/schedules/preview?cron=0%209%20*%20*%201-5&timezone=America%2FNew_York");
    ASSERT_EQ(preview.status, 200) << preview.body;
    ASSERT_EQ(preview.json["next_runs"].size(), 3u);
    // Each run is checked by itself, since a clock change can fall between two of them and move
    // the UTC hour from 13 to 14 or back.
    for (auto const& run : preview.json["next_runs"]) {
        auto text = run.get<std::string>();
        EXPECT_TRUE(text.substr(11, 5) == "13:00" || text.substr(11, 5) == "14:00") << text;
    }
    // This cron decodes to "0 9 * *", which is one field short. The detail here is a plain text,
    // unlike the list of located errors that a refused PATCH returns.
    auto wrong = runtime->get("/schedules/preview?cron=0%209%20*%20*&timezone=UTC");
    EXPECT_EQ(wrong.status, 422);
    EXPECT_NE(wrong.detail().get<std::string>().find("five fields"), std::string::npos);
    EXPECT_EQ(runtime->get("/schedules/preview?cron=*%20*%20*%20*%20*&timezone=Atlantis").status, 422);
}

TEST_F(Schedules, ChangesToATaskAndItsConversationAreAnnounced)
{
    start();
    // The task is created before the stream is read, so its creation is not among the kinds
    // expected at the end.
    auto id = create(task_write("Morning news"), workspace.conversation_id)["id"].get<std::string>();
    auto const conversation = "/conversations/" + workspace.conversation_id;
    auto events = runtime->read_stream_until(
        "/events",
        [](std::vector<StreamEvent> const& events) { return events.back().data["kind"] == "schedule.deleted"; },
        [&] {
            EXPECT_EQ(runtime->write("PATCH", "/schedules/" + id, Json { { "enabled", false } }).status, 200);
            EXPECT_EQ(runtime->write("POST", conversation + "/archive").status, 200);
            EXPECT_EQ(runtime->write("POST", conversation + "/restore").status, 200);
            EXPECT_EQ(runtime->write("DELETE", "/schedules/" + id).status, 200);
        });
    std::vector<std::string> kinds;
    for (auto const& event : events) {
        kinds.push_back(event.data["kind"].get<std::string>());
        EXPECT_EQ(event.data["conversation_id"], workspace.conversation_id) << event.data;
        EXPECT_EQ(event.data["project_id"], workspace.project_id) << event.data;
        if (kinds.back().starts_with("schedule.")) {
            EXPECT_EQ(event.data["schedule_id"], id) << event.data;
        }
    }
    // Comparing the whole list checks the order and also that no extra event was sent between the
    // four changes.
    EXPECT_EQ(kinds,
        (std::vector<std::string> {
            "schedule.updated", "conversation.archived", "conversation.restored", "schedule.deleted" }));
}

TEST_F(Schedules, ADueTaskStartsARunInItsConversationAndAnnouncesIt)
{
    // The scheduler's clock stands 4 seconds before a minute turns: time enough to start and create the task.
    auto real_now = system_clock::now();
    // Aiming at the minute after next keeps the offset positive. At 10:00:30 the target minute is
    // 10:02:00, the clock should read 10:01:56, and the offset is 86000 ms.
    auto minute = floor<minutes>(real_now) + minutes(2);
    auto offset = duration_cast<milliseconds>(minute - milliseconds(4000) - real_now);
    start({ { "QUILLMERE_RUNTIME_CLOCK_OFFSET_MS", std::to_string(offset.count()) } });

    Json task;
    // The task is created from the callback, so its start a few seconds later falls while the
    // events are being read.
    auto events = runtime->read_stream_until(
        "/events",
        [](std::vector<StreamEvent> const& events) { return events.back().data["kind"] == "schedule.started"; },
        [&] { task = create(task_write("Every minute", "* * * * *"), workspace.conversation_id); });
    ASSERT_FALSE(events.empty());
    auto const& started = events.back().data;
    ASSERT_EQ(started["kind"], "schedule.started") << started;
    EXPECT_EQ(started["conversation_id"], workspace.conversation_id);
    EXPECT_EQ(started["project_id"], workspace.project_id);
    EXPECT_EQ(started["schedule_id"], task["id"]);

    auto run_id = started["run_id"].get<std::string>();
    // The emptiness check has to come first, because the conversation has no runs until the
    // scheduler has started one.
    auto detail = runtime->wait_until("/conversations/" + workspace.conversation_id,
        [&](Json const& detail) { return !detail["runs"].empty() && detail["runs"][0]["status"] == "succeeded"; });
    EXPECT_EQ(detail["runs"][0]["id"], run_id);
    EXPECT_EQ(detail["messages"][0]["content"], "Summarise the news");

    auto listed = runtime->get("/schedules").json["schedules"][0];
    EXPECT_EQ(listed["last_run_id"], run_id);
    // last_status says what became of the due time, while outcome says how the run itself ended.
    EXPECT_EQ(listed["last_status"], "started");
    EXPECT_EQ(listed["outcome"], "ok");
    // The timestamps are compared as text, which follows time order for ISO timestamps of one
    // format.
    EXPECT_GT(listed["next_run_at"].get<std::string>(), listed["last_run_at"].get<std::string>());

    auto runs = runtime->get("/schedules/" + task["id"].get<std::string>() + "/runs?limit=10").json["runs"];
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["id"], run_id);
    EXPECT_EQ(runs[0]["status"], "succeeded");
}

TEST_F(Schedules, RunNowStartsARunAndSkipsAnArchivedConversation)
{
    start();
    auto task = create(task_write("On demand"), workspace.conversation_id);
    auto id = task["id"].get<std::string>();
    auto ran = runtime->write("POST", "/schedules/" + id + "/run");
    ASSERT_EQ(ran.status, 200) << ran.body;
    runtime->wait_until("/schedules/" + id + "/runs?limit=10",
        [&](Json const& reply) { return reply["runs"].size() == 1 && reply["runs"][0]["status"] == "succeeded"; });
    // Running a task by hand does not use up or move its next scheduled time.
    EXPECT_EQ(runtime->get("/schedules").json["schedules"][0]["next_run_at"], task["next_run_at"]);

    ASSERT_EQ(runtime->write("POST", "/conversations/" + workspace.conversation_id + "/archive").status, 200);
    auto refused = runtime->write("POST", "/schedules/" + id + "/run");
    EXPECT_EQ(refused.status, 409);
    // The refused request still leaves a trace: the task is listed as skipped, with its chat
    // inactive.
    auto listed = runtime->get("/schedules").json["schedules"][0];
    EXPECT_EQ(listed["chat_active"], false);
    EXPECT_EQ(listed["last_status"], "skipped");
    EXPECT_EQ(runtime->write("POST", "/schedules/missing/run").status, 404);
}

TEST_F(Schedules, RunNowQueuesOneRunBehindTheActiveOneAndRefusesMore)
{
    start();
    // Under this policy the write below stops to ask for approval, which keeps the first run
    // active for the rest of the test.
    ASSERT_EQ(runtime
                  ->write("PUT", "/conversations/" + workspace.conversation_id + "/permission-policy",
                      Json { { "preset", "controlled" } })
                  .status,
        200);
    auto write = task_write("Held");
    write["prompt"] = "!write held.txt waits for approval";
    auto id = create(write, workspace.conversation_id)["id"].get<std::string>();
    auto first = runtime->write("POST", "/schedules/" + id + "/run");
    ASSERT_EQ(first.status, 200) << first.body;
    // Waits until the first run is really held. Without this the requests below could arrive
    // before it blocks, and the counts would vary.
    runtime->read_stream("/runs/" + first.json["run_id"].get<std::string>() + "/events", "approval_required");

    std::vector<std::future<HttpReply>> requests;
    // std::launch::async gives each request its own thread, so they compete for the single waiting
    // place. The captured references stay valid because every future is collected below.
    for (int i = 0; i < 20; ++i)
        requests.push_back(
            std::async(std::launch::async, [&] { return runtime->write("POST", "/schedules/" + id + "/run"); }));
    int queued = 0;
    for (auto& request : requests) {
        auto reply = request.get();
        if (reply.status == 200) {
            ++queued;
            continue;
        }
        EXPECT_EQ(reply.status, 409) << reply.body;
        EXPECT_NE(reply.body.find("already waiting"), std::string::npos) << reply.body;
    }
    // Of the 20 requests one is accepted and the other 19 get 409, whichever of them arrives
    // first.
    EXPECT_EQ(queued, 1) << "one run waits behind the active one";
    auto runs = runtime->get("/conversations/" + workspace.conversation_id).json["runs"];
    ASSERT_EQ(runs.size(), 2u);
    // The order of the two runs is left open, and a multiset would still show two runs that share
    // a status.
    std::multiset<std::string> statuses;
    for (auto const& run : runs)
        statuses.insert(run["status"].get<std::string>());
    EXPECT_EQ(statuses, (std::multiset<std::string> { "queued", "waiting_approval" }));
}

TEST_F(Schedules, TimesMissedWhileStoppedRunOnceOnlyForTasksThatCatchUp)
{
    start();
    // A conversation holds one task at most, so comparing two tasks needs a second conversation.
    auto second_conversation
        = runtime->write("POST", "/projects/" + workspace.project_id + "/conversations", Json::object())
              .json["id"]
              .get<std::string>();
    auto skipping = create(task_write("Skips missed runs", "0 3 * * *"), workspace.conversation_id);
    auto write = task_write("Catches up", "0 3 * * *");
    write["catch_up"] = true;
    auto catching_up = create(write, second_conversation);
    // The first process has to end before another one opens the same data folder. The tasks and
    // the workspace's ids carry over through that folder.
    runtime->stop();

    // Two days later.
    runtime = std::make_unique<RuntimeProcess>(folder.path() / "data",
        std::map<std::string, std::string> {
            { "QUILLMERE_RUNTIME_CLOCK_OFFSET_MS", std::to_string(2 * 24 * 3600 * 1000LL) } });
    runtime->start();
    // Both tasks must have settled before anything is checked. The size test protects the
    // indexing, and index 0 is the task that skips, as it was created first.
    auto tasks = runtime->wait_until("/schedules", [](Json const& reply) {
        auto const& tasks = reply["schedules"];
        return tasks.size() == 2 && tasks[0]["last_status"] == "missed" && tasks[1]["last_status"] == "started";
    })["schedules"];
    EXPECT_EQ(tasks[0]["last_run_id"], nullptr);
    // The next run moves forward for both tasks, so a missed time is not found due again.
    EXPECT_GT(tasks[0]["next_run_at"].get<std::string>(), skipping["next_run_at"].get<std::string>());
    EXPECT_GT(tasks[1]["next_run_at"].get<std::string>(), catching_up["next_run_at"].get<std::string>());
    // One run, not one per missed day.
    auto runs = runtime->wait_until("/schedules/" + tasks[1]["id"].get<std::string>() + "/runs?limit=10",
        [](Json const& reply) { return reply["runs"].size() == 1; });
    EXPECT_EQ(runs["runs"][0]["id"], tasks[1]["last_run_id"]);
    // The skipping task left no run in its conversation, not even a failed one.
    EXPECT_EQ(runtime->get("/conversations/" + workspace.conversation_id).json["runs"], Json::array());
}

}

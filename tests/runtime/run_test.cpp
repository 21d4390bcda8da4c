/*
 * Drives a runtime process over HTTP and checks how runs stream, queue, wait for approval, end and
 * come through a restart. A test typically opens a workspace, sends a message whose lines starting
 * with ! script the agent, and reads the run's events up to a named one or to the end. It then
 * compares what was streamed with the stored records, the event log or the files in the project
 * folder. Where a run has to stay active, an approval, !hold or !gate keeps it there until the
 * test lets it go.
 */
#include "runtime_harness.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    // GoogleTest builds a new fixture for each test, so conversations, runs and files do not carry
    // over from one test to another.
    class Runs : public ::testing::Test {
    protected:
        void SetUp() override { runtime.start(); }

        // Under the default preset the scripted tool calls go ahead unasked. Tests that need a
        // call to stop for a decision pass "controlled" instead.
        Workspace open(std::string const& preset = "full_access")
        {
            return open_workspace(runtime, folder.path() / "project", preset);
        }

        // Reading stops with the first event named by last, which is then the final element of the
        // result. With "approval_required" the call returns while the run is still open; with the
        // default it waits for the run to finish.
        std::vector<StreamEvent> stream(std::string const& run_id, std::string const& last = "end")
        {
            return runtime.read_stream("/runs/" + run_id + "/events", last);
        }

        // Finds the run through its conversation's detail, so the result is the stored state and
        // not what a stream reported. An unknown run gives a null Json, and comparing its status
        // with an expected one then fails the test.
        Json run_record(std::string const& conversation_id, std::string const& run_id)
        {
            auto detail = runtime.get("/conversations/" + conversation_id);
            for (auto const& run : detail.json["runs"]) {
                if (run["id"] == run_id)
                    return run;
            }
            return nullptr;
        }

        // Streams a long answer whole in another chat of the workspace's project: far more paced events than a
        // run that waits has left, so that one that did not wait would have ended meanwhile.
        void stream_a_long_answer_beside(Workspace const& workspace)
        {
            auto other = runtime.write("POST", "/projects/" + workspace.project_id + "/conversations", Json::object())
                             .json["id"]
                             .get<std::string>();
            auto long_answer = event_names(stream(send_message(runtime, other, "!long")));
            // A failed ASSERT returns from this helper alone; the test that called it carries on.
            // The check is needed because the next line indexes two places from the end.
            ASSERT_GE(long_answer.size(), 2u);
            EXPECT_EQ(long_answer[long_answer.size() - 2], "completed");
        }

        // The order of these two members matters. The folder must exist before the runtime's data
        // path is built from it, and since members are destroyed in reverse, the process object
        // goes before the folder it uses.
        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
    };

    // Sequences of the events that carry one: 1, 2, 3, … without a gap.
    void expect_numbered_from_one(std::vector<StreamEvent> const& events)
    {
        std::int64_t expected = 1;
        for (auto const& event : events) {
            // The closing event carries an empty object without a sequence, so it is skipped and
            // not counted: for run.status, completed, end the numbers expected are 1 and 2.
            if (event.name == "end")
                continue;
            EXPECT_EQ(event.data["sequence"], expected) << event.name;
            EXPECT_TRUE(event.data["payload"].is_object()) << event.name;
            ++expected;
        }
    }

    // Keeps the order of the stream, so index 0 is the earliest event of that name. Without a
    // match the result is empty, which several tests check for.
    std::vector<StreamEvent> events_named(std::vector<StreamEvent> const& events, std::string const& name)
    {
        std::vector<StreamEvent> found;
        for (auto const& event : events) {
            if (event.name == name)
                found.push_back(event);
        }
        return found;
    }

}

TEST_F(Runs, AMessageStreamsNumberedEventsToEverySubscriber)
{
    auto workspace = open();
    auto sent = runtime.write("POST", "/conversations/" + workspace.conversation_id + "/messages",
        Json { { "content", "Tell me about the project" }, { "capability_refs", Json::array() },
            { "attachment_ids", Json::array() } });
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.json["queued"], false);
    EXPECT_EQ(sent.json["message"]["role"], "user");
    auto run_id = sent.json["run"]["id"].get<std::string>();
    EXPECT_EQ(sent.json["message"]["run_id"], run_id);

    // Each reader blocks until the run ends, so they run on threads of their own to overlap. Both
    // may connect after the run has begun, and still have to see the events from sequence 1.
    auto first = std::async(std::launch::async, [&] { return stream(run_id); });
    auto second = std::async(std::launch::async, [&] { return stream(run_id); });
    auto events = first.get();
    auto names = event_names(events);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names.front(), "run.status");
    // The stream closes with "end", so the event that tells how the run went is the one before it.
    // The other tests look at the same place for cancelled or error.
    EXPECT_EQ(names[names.size() - 2], "completed");
    EXPECT_EQ(names.back(), "end");
    EXPECT_EQ(events.back().data, Json::object());
    EXPECT_GE(events_named(events, "assistant_delta").size(), 3u) << "the answer comes in several deltas";
    EXPECT_EQ(events_named(events, "assistant_reasoning").size(), 2u);
    EXPECT_EQ(events_named(events, "model_usage").size(), 1u);
    expect_numbered_from_one(events);

    auto others = second.get();
    // Sizes are asserted before the loop because it indexes both lists with one counter.
    ASSERT_EQ(others.size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(others[i].name, events[i].name);
        EXPECT_EQ(others[i].data, events[i].data);
    }
    auto replay = stream(run_id);
    EXPECT_EQ(event_names(replay), names) << "a finished run's stream replays and closes";

    auto detail = runtime.get("/conversations/" + workspace.conversation_id).json;
    ASSERT_EQ(detail["messages"].size(), 2u);
    auto const& answer = detail["messages"][1];
    EXPECT_EQ(answer["role"], "assistant");
    EXPECT_EQ(answer["run_id"], run_id);
    EXPECT_EQ(answer["state"], "complete");
    // The stored answer must equal the streamed text, so a page that followed the deltas and one
    // loaded later show the same words.
    EXPECT_EQ(answer["content"], streamed_text(events));
    EXPECT_NE(answer["content"].get<std::string>().find("Tell me about the project"), std::string::npos);
    EXPECT_NE(answer["content"].get<std::string>().front(), '{');
    EXPECT_EQ(detail["runs"][0]["status"], "succeeded");
    EXPECT_TRUE(detail["runs"][0]["finished_at"].is_string());
    EXPECT_TRUE(detail["conversation"]["active_run_status"].is_null());

    auto log = runtime.get("/runs/" + run_id + "/event-log").json["events"];
    ASSERT_EQ(log.size(), events.size() - 1) << "the log holds every event but the end of the stream";
    // The log calls "kind" what the stream sends as the event's name; both must list the events in
    // the same order.
    for (std::size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i]["kind"], events[i].name);
    EXPECT_EQ(runtime.get("/runs/no-such-run/events").status, 404);
}

TEST_F(Runs, ASecondMessageQueuesBehindTheActiveRun)
{
    auto workspace = open("controlled");
    auto first = send_message(runtime, workspace.conversation_id, "!write held.txt waits for approval");
    // Waiting for the approval event pins the first run in a known state. Without it the second
    // message and the status checks below would race with a run that is still on its way there.
    runtime.read_stream("/runs/" + first + "/events", "approval_required");

    auto sent = runtime.write("POST", "/conversations/" + workspace.conversation_id + "/messages",
        Json { { "content", "second" }, { "capability_refs", Json::array() }, { "attachment_ids", Json::array() } });
    ASSERT_EQ(sent.status, 200);
    EXPECT_EQ(sent.json["queued"], true);
    EXPECT_EQ(sent.json["run"]["status"], "queued");
    auto second = sent.json["run"]["id"].get<std::string>();
    EXPECT_EQ(run_record(workspace.conversation_id, second)["status"], "queued");
    // The conversation reports the status of the run that is active, not of the newest one, which
    // is queued.
    EXPECT_EQ(runtime.get("/conversations/" + workspace.conversation_id).json["conversation"]["active_run_status"],
        "waiting_approval");
    EXPECT_EQ(runtime.get("/conversations/" + workspace.conversation_id).json["runs"][0]["id"], second)
        << "runs come newest first";

    auto approval
        = runtime.get("/conversations/" + workspace.conversation_id).json["approvals"][0]["id"].get<std::string>();
    // Rejecting is enough to free the queue: the first run goes on without the write and ends, and
    // the second can then start.
    EXPECT_EQ(
        runtime.write("POST", "/approvals/" + approval + "/decision", Json { { "decision", "reject" } }).status, 200);
    EXPECT_EQ(event_names(stream(first)).back(), "end");
    // Opening this stream early does no harm, since it stays open until the second run has ended.
    auto later = stream(second);
    EXPECT_EQ(later[later.size() - 2].name, "completed") << "the queued run started when the first ended";
    expect_numbered_from_one(later);
    EXPECT_EQ(run_record(workspace.conversation_id, second)["status"], "succeeded");
}

TEST_F(Runs, CompactingLeavesTheEarlierMessagesOutOfTheContext)
{
    auto workspace = open("full_access");
    auto const base = "/conversations/" + workspace.conversation_id;
    // Reading the stream to its end makes sure that the answer is finished before the context is
    // measured and compacted.
    stream(send_message(runtime, workspace.conversation_id, "A message that the context holds until it is compacted"));
    // No draft is sent here, so the estimate comes from the conversation alone. That is why it can
    // drop to 0 after compacting.
    EXPECT_GT(runtime.write("POST", base + "/context-usage").json["estimated_prompt_tokens"], 0);

    EXPECT_EQ(runtime.write("POST", base + "/compact").json["compacted"], true);
    EXPECT_EQ(runtime.write("POST", base + "/context-usage").json["estimated_prompt_tokens"], 0);
    EXPECT_EQ(runtime.write("POST", base + "/compact").json["compacted"], false)
        << "nothing new since the last compaction";
}

TEST_F(Runs, ContextUsageTakesTheModelsWindowAndTheStoredThreshold)
{
    auto workspace = open("full_access");
    // The draft has a fixed length so that the estimate can be predicted: 3600 characters are
    // expected to count as 900 tokens, four characters to a token, in a conversation that has no
    // messages yet.
    auto usage = [&](std::string const& conversation_id) {
        return runtime
            .write("POST", "/conversations/" + conversation_id + "/context-usage",
                Json { { "draft", std::string(3600, 'x') } })
            .json;
    };
    // Measured before a model profile is created, so the window and the threshold are the values
    // used when nothing is stored.
    auto fallback = usage(workspace.conversation_id);
    EXPECT_EQ(fallback["context_window"], 128000) << "a conversation without a model";
    EXPECT_EQ(fallback["auto_compact_threshold"], 0.85);

    auto profile = runtime.write("POST", "/model-profiles",
        Json { { "name", "Gateway" }, { "provider", "openai_compatible" }, { "model", "chat-large" },
            { "base_url", "https://gateway.test/v1" }, { "request_protocol", "chat_completions" },
            { "transport_mode", "system" }, { "proxy_url", "" }, { "is_default", true } });
    ASSERT_EQ(profile.status, 200) << profile.body;
    auto const profile_id = profile.json["id"].get<std::string>();
    // A new conversation is opened once the default profile exists. The workspace's own was
    // created before it and has no model, so it could not show the effect of the window stored
    // below.
    auto created = runtime.write("POST", "/projects/" + workspace.project_id + "/conversations", Json::object());
    auto const conversation_id = created.json["id"].get<std::string>();
    EXPECT_EQ(usage(conversation_id)["context_window"], 128000) << "a model whose window is unknown";

    // The capability is stored under the same model id that the profile names. Until then the
    // model's window is unknown and the fallback of 128000 applies.
    ASSERT_EQ(runtime
                  .write("PUT", "/model-profiles/" + profile_id + "/model-capabilities",
                      Json { { "model_id", "chat-large" }, { "context_window", 1000 }, { "vision_state", "unknown" } })
                  .status,
        200);
    ASSERT_EQ(runtime.write("PUT", "/context-settings", Json { { "auto_compact_threshold", 0.5 } }).status, 200);
    auto measured = usage(conversation_id);
    EXPECT_EQ(measured["estimated_prompt_tokens"], 900);
    EXPECT_EQ(measured["context_window"], 1000);
    // 900 tokens in a window of 1000 give 0.9. The ratio is a computed double, hence the
    // comparison that tolerates rounding; the tokens and the window are whole numbers.
    EXPECT_DOUBLE_EQ(measured["usage_ratio"].get<double>(), 0.9);
    EXPECT_EQ(measured["auto_compact_threshold"], 0.5);
}

TEST_F(Runs, CancelEndsARunWithCancelled)
{
    auto workspace = open("controlled");
    auto waiting = send_message(runtime, workspace.conversation_id, "!read README.md");
    runtime.read_stream("/runs/" + waiting + "/events", "approval_required");
    auto queued = send_message(runtime, workspace.conversation_id, "queued behind");

    // The queued run is cancelled first. Had the waiting one gone first, its end would have let
    // the queued run start, and the cancelling of a run that never began would go untested.
    auto cancelled_queued = runtime.write("POST", "/runs/" + queued + "/cancel");
    EXPECT_EQ(cancelled_queued.status, 200);
    EXPECT_EQ(cancelled_queued.json["run"]["status"], "cancelled");
    // A run cancelled in the queue has no run.status or other earlier events: its stream holds the
    // cancellation and the end.
    EXPECT_EQ(event_names(stream(queued)), (std::vector<std::string> { "cancelled", "end" }));

    auto cancelled = runtime.write("POST", "/runs/" + waiting + "/cancel");
    EXPECT_EQ(cancelled.json["run"]["status"], "cancelled");
    auto names = event_names(stream(waiting));
    EXPECT_EQ(names[names.size() - 2], "cancelled");
    auto detail = runtime.get("/conversations/" + workspace.conversation_id).json;
    EXPECT_TRUE(detail["conversation"]["active_run_status"].is_null());
    EXPECT_EQ(detail["approvals"][0]["status"], "rejected") << "an approval left pending by a cancelled run is closed";
    EXPECT_EQ(runtime.write("POST", "/runs/" + waiting + "/cancel").json["run"]["status"], "cancelled")
        << "cancelling again changes nothing";
}

TEST_F(Runs, AnApprovalHoldsTheWriteUntilItIsApproved)
{
    auto workspace = open("controlled");
    // The first line is plain text and the second the directive. The doubled backslash sends a
    // literal \n inside the directive's line, which the write turns into a line break; a real one
    // would have ended the directive.
    auto run_id = send_message(
        runtime, workspace.conversation_id, "Please note this\n!write notes/todo.md first line\\nsecond line");
    auto until_approval = runtime.read_stream("/runs/" + run_id + "/events", "approval_required");
    auto const& required = until_approval.back().data["payload"];
    auto const& approval = required["approval"];
    for (auto member : { "id", "run_id", "status", "action_kind", "requested_at" })
        EXPECT_TRUE(approval[member].is_string() && !approval[member].get<std::string>().empty()) << member;
    EXPECT_EQ(approval["run_id"], run_id);
    EXPECT_EQ(approval["status"], "pending");
    EXPECT_EQ(approval["action_payload"]["tools"][0]["args"]["path"], "notes/todo.md");
    // The approval is already pending here, so a file at this point would mean that the write ran
    // ahead of the decision.
    EXPECT_FALSE(fs::exists(folder.path() / "project" / "notes" / "todo.md"));

    auto detail = runtime.get("/conversations/" + workspace.conversation_id).json;
    EXPECT_EQ(detail["conversation"]["active_run_status"], "waiting_approval");
    EXPECT_EQ(detail["runs"][0]["status"], "waiting_approval");
    ASSERT_EQ(detail["approvals"].size(), 1u);
    // The approval sent in the event must equal the stored one in full, so a page can use either.
    EXPECT_EQ(detail["approvals"][0], approval);

    auto decided = runtime.write(
        "POST", "/approvals/" + approval["id"].get<std::string>() + "/decision", Json { { "decision", "approve" } });
    ASSERT_EQ(decided.status, 200) << decided.body;
    EXPECT_EQ(decided.json["approval"]["status"], "approved");
    EXPECT_EQ(decided.json["approval"]["decision"], "approve");
    EXPECT_EQ(decided.json["run"]["id"], run_id);
    // The answer shows the run just after the decision, before it has finished, so the status is
    // neither waiting_approval nor succeeded.
    EXPECT_EQ(decided.json["run"]["status"], "resuming");
    // A decision is final. The opposite one, sent afterwards, is refused with 409, and the checks
    // below show that the write still took place.
    EXPECT_EQ(runtime
                  .write("POST", "/approvals/" + approval["id"].get<std::string>() + "/decision",
                      Json { { "decision", "reject" } })
                  .status,
        409);

    // This reads the stream anew from its beginning, so the events from before the approval are in
    // the list as well.
    auto events = stream(run_id);
    auto names = event_names(events);
    EXPECT_NE(std::ranges::find(names, "approval_resolved"), names.end());
    auto completed = events_named(events, "tool.completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].data["payload"]["detail"]["kind"], "write");
    EXPECT_EQ(completed[0].data["payload"]["detail"]["added"], Json::array({ "first line", "second line" }));
    EXPECT_EQ(names[names.size() - 2], "completed");
    // The directive gave no line break at the end, but the written file has one after its last
    // line.
    EXPECT_EQ(read_file(folder.path() / "project" / "notes" / "todo.md"), "first line\nsecond line\n");
    EXPECT_GT(run_record(workspace.conversation_id, run_id)["side_effect_event_count"], 0);
}

TEST_F(Runs, ARejectedWriteLeavesTheFileAlone)
{
    auto workspace = open("controlled");
    // The text before => is what the edit looks for and the text after it the replacement. "First"
    // does occur in the readme, so a rejected edit that ran anyway would change the file and be
    // noticed below.
    auto run_id = send_message(runtime, workspace.conversation_id, "!edit README.md First => Changed");
    auto until_approval = runtime.read_stream("/runs/" + run_id + "/events", "approval_required");
    auto approval = until_approval.back().data["payload"]["approval_id"].get<std::string>();
    auto decided = runtime.write("POST", "/approvals/" + approval + "/decision", Json { { "decision", "reject" } });
    EXPECT_EQ(decided.json["approval"]["status"], "rejected");

    auto events = stream(run_id);
    auto failed = events_named(events, "tool.failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].data["payload"]["error"]["code"], "approval_rejected");
    // The rejection fails the one tool call, not the run, which goes on to complete.
    EXPECT_EQ(event_names(events)[events.size() - 2], "completed");
    EXPECT_EQ(read_file(folder.path() / "project" / "README.md"), "# Sample project\n\nFirst line of the readme.\n");
    EXPECT_EQ(
        runtime.write("POST", "/approvals/no-such-approval/decision", Json { { "decision", "approve" } }).status, 404);
}

TEST_F(Runs, DirectivesShowEachKindOfToolCall)
{
    auto workspace = open();
    // One message scripts all the calls, and their completions are checked by position below, so
    // adding or moving a line shifts the indexes.
    auto run_id = send_message(runtime, workspace.conversation_id,
        "!read README.md\n!edit README.md First => Edited\n!shell rm -rf /\n!task survey\n!mcp docs search term\n!read "
        "../outside.txt\n!long");
    auto events = stream(run_id);
    auto completed = events_named(events, "tool.completed");
    std::vector<std::string> kinds;
    for (auto const& event : completed)
        kinds.push_back(
            event.data["payload"].contains("detail") ? event.data["payload"]["detail"]["kind"].get<std::string>() : "");
    // Seven calls complete: four have a detail, and the task and the two MCP calls have none,
    // hence the empty kinds. The read of ../outside.txt is missing because it ends as tool.failed.
    EXPECT_EQ(kinds, (std::vector<std::string> { "read", "edit", "shell", "shell", "", "", "" }))
        << "read, edit, shell, the child's listing, the task, the MCP calls";
    EXPECT_EQ(completed[0].data["payload"]["detail"]["preview"][0], "# Sample project");
    EXPECT_EQ(completed[2].data["payload"]["detail"],
        (Json { { "kind", "shell" }, { "output_lines", 1 }, { "exit_code", 127 } }))
        << "the command was not run";
    EXPECT_EQ(completed[3].data["payload"]["detail"],
        (Json { { "kind", "shell" }, { "output_lines", 1 }, { "exit_code", 0 } }))
        << "the child's listing of the project folder, which holds README.md";
    EXPECT_EQ(completed[3].data["payload"]["agent_role"], "child");
    // The child's call completes before the task that started it, so the parent's id stands one
    // place later, at index 4. The MCP call at index 5 points to index 6 in the same way.
    EXPECT_EQ(completed[3].data["payload"]["parent_tool_call_id"], completed[4].data["payload"]["tool_call_id"]);
    EXPECT_EQ(completed[5].data["payload"]["name"], "mcp__docs__search");
    EXPECT_EQ(completed[5].data["payload"]["parent_tool_call_id"], completed[6].data["payload"]["tool_call_id"]);
    auto failed = events_named(events, "tool.failed");
    ASSERT_EQ(failed.size(), 1u) << "the path outside the project is refused";
    EXPECT_EQ(read_file(folder.path() / "project" / "README.md"), "# Sample project\n\nEdited line of the readme.\n");
    EXPECT_TRUE(fs::exists(folder.path() / "project" / "README.md")) << "the shell command was not run";
    EXPECT_NE(streamed_text(events).find("## Section 24"), std::string::npos) << "the long answer";
}

TEST_F(Runs, ASearchCountsTheProjectLinesHoldingThePattern)
{
    auto workspace = open();
    auto project = folder.path() / "project";
    fs::create_directories(project / "src" / "deep");
    fs::create_directories(project / ".git");
    // Two lines here and one in b.md make the expected 3. Counting occurrences would give 4, since
    // the last line of this file holds the pattern twice.
    write_file(project / "src" / "a.txt", "TODO one\nnothing\nTODO two and TODO three\n");
    write_file(project / "src" / "deep" / "b.md", "a TODO here\n");
    write_file(project / ".git" / "hidden.txt", "TODO hidden\n");
    write_file(folder.path() / "outside.txt", "TODO outside\n");
    // The link lies in the project but its target does not. Following it would add a fourth
    // matching line.
    fs::create_symlink(folder.path() / "outside.txt", project / "link.txt");
    // The length is passed explicitly: four letters and two bytes make 6. Those two bytes cannot
    // occur in UTF-8, so the file is not text, although it begins with the pattern.
    write_file(project / "binary.bin", std::string("TODO\xff\xfe", 6));
    auto run_id = send_message(runtime, workspace.conversation_id, "!search TODO");
    auto completed = events_named(stream(run_id), "tool.completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].data["payload"]["name"], "grep");
    EXPECT_EQ(completed[0].data["payload"]["detail"],
        (Json { { "kind", "search" }, { "pattern", "TODO" }, { "matches", 3 } }))
        << "lines, not occurrences; hidden folders, links out of the project and binary files are passed over";
}

TEST_F(Runs, ASearchNeedsThePermissionToRead)
{
    auto workspace = open("controlled");
    auto run_id = send_message(runtime, workspace.conversation_id, "!search TODO");
    auto events = runtime.read_stream("/runs/" + run_id + "/events", "approval_required");
    // A search changes nothing, yet under this preset it has to ask first, like a write.
    EXPECT_EQ(events.back().data["payload"]["name"], "grep");
    ASSERT_EQ(runtime.write("POST", "/runs/" + run_id + "/cancel").status, 200);
}

TEST_F(Runs, UnderControlledAccessATaskWaitsForApprovalBeforeItsChildWorks)
{
    auto workspace = open("controlled");
    ASSERT_EQ(runtime.get("/projects/" + workspace.project_id + "/permission-policy").json["execution_backend"],
        "local_shell");
    auto run_id = send_message(runtime, workspace.conversation_id, "!task survey");
    auto until_approval = stream(run_id, "approval_required");
    // The approval names the task itself. The child's listing is not asked for separately: after
    // this one decision the stream runs to its end.
    EXPECT_EQ(until_approval.back().data["payload"]["tools"][0]["name"], "task");
    EXPECT_TRUE(events_named(until_approval, "tool.completed").empty()) << "the child has not listed anything yet";
    EXPECT_EQ(run_record(workspace.conversation_id, run_id)["status"], "waiting_approval");

    auto approval = until_approval.back().data["payload"]["approval_id"].get<std::string>();
    ASSERT_EQ(
        runtime.write("POST", "/approvals/" + approval + "/decision", Json { { "decision", "approve" } }).status, 200);
    auto completed = events_named(stream(run_id), "tool.completed");
    ASSERT_EQ(completed.size(), 2u);
    // The child's ls completes first and the task last, because the task waits for its child.
    EXPECT_EQ(completed[0].data["payload"]["name"], "ls");
    EXPECT_EQ(completed[1].data["payload"]["name"], "task");
}

TEST_F(Runs, AnInstalledSkillNamedFirstIsAnnouncedAfterTheAgent)
{
    auto workspace = open();
    // The source lies beside the project, not in it, so the skill becomes known through the
    // install request and not by being found in the project folder.
    auto source = folder.path() / "sources" / "notes";
    fs::create_directories(source);
    write_file(source / "SKILL.md", "# Notes\n");
    auto installed = runtime.write("POST", "/skills/install/local",
        Json { { "scope", "project" }, { "source_path", source.string() }, { "project_id", workspace.project_id } });
    ASSERT_EQ(installed.status, 200) << installed.body;

    // The message is sent twice, each time as a new run: this one checks where the announcement
    // stands among the first events, the next one what it carries.
    auto names = event_names(stream(send_message(runtime, workspace.conversation_id, "/skill project/notes\nHi")));
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(names.begin(), names.begin() + 3)),
        (std::vector<std::string> { "run.status", "runtime", "skill.loaded" }));
    auto events = stream(send_message(runtime, workspace.conversation_id, "/skill project/notes\nHi"));
    EXPECT_EQ(events_named(events, "skill.loaded")[0].data["payload"],
        (Json { { "name", "notes" }, { "scope", "project" }, { "agent_role", "main" },
            { "agent_name", "scripted-agent" } }));

    // None of these loads a skill: the first names a scope where it was not installed, the second
    // a skill that does not exist, and the third has the command on its second line.
    for (auto const* content : { "/skill global/notes", "/skill project/missing", "Hi\n/skill project/notes" })
        EXPECT_TRUE(
            events_named(stream(send_message(runtime, workspace.conversation_id, content)), "skill.loaded").empty())
            << content;
}

TEST_F(Runs, AHeldAnswerGoesNoFurtherThanItsFirstPieceUntilTheRunIsCancelled)
{
    auto workspace = open();
    auto run_id = send_message(runtime, workspace.conversation_id, "!hold\nKeep talking");
    // Returns at the first piece of the answer while the run is still held; its text is kept for
    // comparison after the cancellation.
    auto first = stream(run_id, "assistant_delta");
    stream_a_long_answer_beside(workspace);
    EXPECT_EQ(run_record(workspace.conversation_id, run_id)["status"], "running");

    ASSERT_EQ(runtime.write("POST", "/runs/" + run_id + "/cancel").status, 200);
    auto events = stream(run_id);
    auto names = event_names(events);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "cancelled");
    EXPECT_EQ(events_named(events, "assistant_delta").size(), 1u) << "nothing streamed after the first piece";
    EXPECT_TRUE(events_named(events, "model_usage").empty());
    // The whole stream adds no text to what had arrived before the cancellation, so cancelling
    // does not release the rest of the answer.
    EXPECT_EQ(streamed_text(events), streamed_text(first));
    EXPECT_EQ(run_record(workspace.conversation_id, run_id)["status"], "cancelled");
}

TEST_F(Runs, AGatedCallGoesOnOnlyOnceItsGateFileIsThere)
{
    auto workspace = open();
    auto run_id = send_message(runtime, workspace.conversation_id, "!gate timeline\n!read README.md");
    // Once tool.started has arrived the call has reached its gate, so the log read below can be
    // expected to stop at that event.
    stream(run_id, "tool.started");
    stream_a_long_answer_beside(workspace);
    auto log = runtime.get("/runs/" + run_id + "/event-log").json["events"];
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back()["kind"], "tool.started") << "the call waits at its gate";
    EXPECT_EQ(run_record(workspace.conversation_id, run_id)["status"], "running");

    // Creating the file opens the gate. The directive's word "timeline" is the part after "gate-",
    // and the file is left empty because its presence is enough.
    std::ofstream(runtime.data_dir() / "gate-timeline");
    auto names = event_names(stream(run_id));
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "completed");
    EXPECT_EQ(run_record(workspace.conversation_id, run_id)["status"], "succeeded");
}

TEST_F(Runs, AtMostTheCapOfRunsStartAtOnceAndAMessageBeyondItIsRefusedWithNothingStored)
{
    // The cap as a test sets it: the fault is the same at 8 runs as at the runtime's own 256, each of
    // which takes a thread and a conversation of its own.
    constexpr std::size_t CAP = 8;
    // The capped process is given the same data folder, so the fixture's own is stopped before the
    // other starts.
    runtime.stop();
    RuntimeProcess capped { folder.path() / "data", { { "QUILLMERE_RUNTIME_MAX_RUNS", std::to_string(CAP) } } };
    capped.start();
    auto workspace = open_workspace(capped, folder.path() / "project");
    auto token = capped.token();
    auto post = [&](std::string const& path, Json body) {
        return capped.request("POST", path, std::move(body), { { TOKEN_HEADER, token } });
    };
    auto conversation = [&] {
        return post("/projects/" + workspace.project_id + "/conversations", Json::object())
            .json["id"]
            .get<std::string>();
    };
    // Nine conversations for a cap of 8: indexes 0 to 7 each hold one run, and the last is left
    // for the message beyond the cap. One conversation could not hold them all, because its later
    // messages would queue instead of starting.
    std::vector<std::string> held { workspace.conversation_id };
    while (held.size() < CAP + 1)
        held.push_back(conversation());
    std::vector<std::string> runs;
    for (std::size_t index = 0; index < CAP; ++index) {
        // !hold keeps these runs from ending by themselves, so all eight places are still taken
        // when the ninth message arrives.
        auto sent = post("/conversations/" + held[index] + "/messages", Json { { "content", "!hold" } });
        ASSERT_EQ(sent.status, 200) << index << ": " << sent.body;
        runs.push_back(sent.json["run"]["id"]);
    }
    auto const beyond = "/conversations/" + held.back() + "/messages";
    auto refused = post(beyond, Json { { "content", "!hold" } });
    EXPECT_EQ(refused.status, 503) << refused.body;
    EXPECT_EQ(refused.detail(),
        "8 runs are active, as many as the runtime runs at once; wait for one to end or stop one, then send the "
        "message again");
    // Read back from the conversation to show that the refusal came before anything was stored:
    // there is neither a message without an answer nor a run that never started.
    auto untouched = capped.get("/conversations/" + held.back()).json;
    EXPECT_EQ(untouched["messages"], Json::array());
    EXPECT_EQ(untouched["runs"], Json::array());

    // A message queued behind an active run takes no thread yet, and is taken.
    auto queued = post("/conversations/" + held[0] + "/messages", Json { { "content", "later" } });
    EXPECT_EQ(queued.status, 200) << queued.body;
    EXPECT_EQ(queued.json["queued"], true);

    // Run 1 is cancelled and not run 0, whose conversation has a message queued. That message
    // would start when run 0 ended and could take the freed place.
    ASSERT_EQ(post("/runs/" + runs[1] + "/cancel", Json::object()).status, 200);
    // Sent right after the cancel is answered, with no waiting in between, so the place has to be
    // free by then.
    auto taken = post(beyond, Json { { "content", "hello" } });
    EXPECT_EQ(taken.status, 200) << "a run that ended gives its place: " << taken.body;
    EXPECT_EQ(event_names(capped.read_stream("/runs/" + taken.json["run"]["id"].get<std::string>() + "/events")).back(),
        "end");
}

TEST_F(Runs, AFailDirectiveEndsTheRunWithAnError)
{
    auto workspace = open();
    auto run_id = send_message(runtime, workspace.conversation_id, "!fail The scripted tool broke");
    auto events = stream(run_id);
    ASSERT_GE(events.size(), 2u);
    // The failure stands where a completed run has its completed event, just before the end.
    auto const& error = events[events.size() - 2];
    EXPECT_EQ(error.name, "error");
    EXPECT_EQ(error.data["payload"]["message"], "The scripted tool broke");
    auto run = run_record(workspace.conversation_id, run_id);
    EXPECT_EQ(run["status"], "failed");
    // The message is stored with the run too, so the reason can still be read without replaying
    // the stream.
    EXPECT_EQ(run["error_message"], "The scripted tool broke");
}

TEST_F(Runs, ACommandAwaitingApprovalCarriesOnlyItsArguments)
{
    auto workspace = open("controlled");
    auto run_id = send_message(runtime, workspace.conversation_id, "!shell ls -la");
    auto payload = runtime.read_stream("/runs/" + run_id + "/events", "approval_required").back().data["payload"];
    // The list is compared whole, so an extra member in the tool's entry fails the test just as a
    // missing one does.
    EXPECT_EQ(payload["tools"],
        Json::array({ Json { { "name", "execute" }, { "args", { { "command", "ls -la" } } }, { "index", 1 } } }));
    // The stored approval repeats the same list under another name, tool_summaries.
    EXPECT_EQ(payload["approval"]["action_payload"]["tool_summaries"], payload["tools"]);
}

TEST_F(Runs, TheWorkspaceStreamAnnouncesChangesThePageDidNotMake)
{
    auto workspace = open("controlled");
    auto run_id = send_message(runtime, workspace.conversation_id, "!write from-run.txt hello");
    auto approval = runtime.read_stream("/runs/" + run_id + "/events", "approval_required")
                        .back()
                        .data["payload"]["approval_id"]
                        .get<std::string>();

    // Declared before the future on purpose: the future is destroyed first and its destructor
    // waits for the thread, so the promise outlives the callback that sets it.
    std::promise<void> connected;
    auto announced = std::async(std::launch::async, [&] {
        // This stream does not close when a run ends, so the reader stops by count, after two
        // messages.
        return runtime.read_stream_until(
            "/events", [](auto const& events) { return events.size() == 2; }, [&] { connected.set_value(); });
    });
    // The decision is held back until the reader is connected. Otherwise the changes could be
    // announced before anyone listened, and the test would depend on the stream repeating them.
    connected.get_future().wait();
    EXPECT_EQ(
        runtime.write("POST", "/approvals/" + approval + "/decision", Json { { "decision", "approve" } }).status, 200);
    auto messages = announced.get();
    ASSERT_EQ(messages.size(), 2u);
    for (auto const& message : messages) {
        EXPECT_EQ(message.name, "") << "workspace events are messages of the default type";
        EXPECT_EQ(message.data["project_id"], workspace.project_id);
        EXPECT_EQ(message.data["conversation_id"], workspace.conversation_id);
    }
    // The order is part of the check: the written file is announced while the run is still going,
    // and the run's own end after it.
    EXPECT_EQ(messages[0].data["kind"], "workspace.resources.changed");
    EXPECT_EQ(messages[0].data["path"], "from-run.txt");
    EXPECT_EQ(messages[1].data["kind"], "workspace.conversation.updated") << "the run ended";
    EXPECT_EQ(messages[1].data["status"], "succeeded");
}

TEST_F(Runs, RunsLeftActiveEndAsInterruptedAfterARestart)
{
    auto workspace = open("controlled");
    auto run_id = send_message(runtime, workspace.conversation_id, "!write later.txt never");
    runtime.read_stream("/runs/" + run_id + "/events", "approval_required");
    // The process is killed while the run waits, so it cannot tidy up. What the restarted runtime
    // knows of the run must already have been in the data folder.
    runtime.kill_abruptly();
    runtime.start();
    // Adds the runtime's output up to this point to the message of any check that fails below.
    SCOPED_TRACE(runtime.output());

    auto run = run_record(workspace.conversation_id, run_id);
    EXPECT_EQ(run["status"], "interrupted");
    EXPECT_TRUE(run["finished_at"].is_string());
    // The stream of an interrupted run must close as well: it replays what was stored and finishes
    // with an error and the end, so a reader is not left waiting.
    auto names = event_names(stream(run_id));
    EXPECT_EQ(names[names.size() - 2], "error");
    EXPECT_TRUE(
        runtime.get("/conversations/" + workspace.conversation_id).json["conversation"]["active_run_status"].is_null());
}

}

/*
 * Plays a parsed script as an agent run: it publishes the run's events, performs the tool steps in
 * order, then stores and streams the composed answer and returns a RunOutcome. The code runs on
 * the calling thread and shares a control block, guarded by its mutex, through which others ask
 * for a cancel or a stop and hand in approval decisions. A false or an empty optional from a
 * helper means that the run must stop, and it is passed up to execute, which returns ended(). An
 * outcome whose status is set is settled, and no further run event goes out after that.
 */
#include "agent/script_run.h"

#include "agent/permissions.h"
#include "agent/script.h"
#include "agent/scripted_tools.h"
#include "base/random.h"
#include "base/time_stamps.h"
#include "extensions/extension_library.h"
#include "server/log.h"
#include "store/message_store.h"
#include "store/run_store.h"
#include "store/store.h"
#include "streams/run_event_hub.h"
#include "streams/workspace_event_hub.h"

#include <chrono>
#include <fmt/format.h>

namespace qm {

namespace {

    constexpr std::string_view AGENT_NAME = "scripted-agent";

    // One tool call as the page sees it.
    struct ToolCall {
        // Drawn when the call is created and repeated in its events, which is how a started event
        // is matched with its completed or failed one.
        std::string id = random_uuid();
        std::string name;
        std::string summary;
        Json args = Json::object();
        // When empty, call_tool takes the decision as "allow" without asking the policy.
        std::optional<ToolPermission> permission;
        // The id of the enclosing call, for a call made while another is being performed.
        std::optional<std::string> parent_id;
        /// Made by a child agent (under a "task" call) rather than by the main agent.
        bool by_child_agent {};
    };

    // Serves a single run: the script, the outcome and the counters are never reset. It holds the
    // context by reference, so the context must outlive it.
    class ScriptRun {
    public:
        // Members are initialised in the order they are declared, so m_context is bound before
        // m_tools receives a callback that uses it. The callback captures this, so the object must
        // stay where it was built.
        explicit ScriptRun(ScriptRunContext& context)
            : m_context(context)
            , m_script(parse_script(context.content))
            , m_tools(context, [this](Json event) { announce(std::move(event)); })
        {
        }

        RunOutcome execute()
        {
            auto const& run = m_context.run;
            if (!emit("run.status", { { "run_id", run.id }, { "status", "running" } }))
                return ended();
            if (!emit("runtime",
                    { { "phase", "agent_loaded" }, { "name", AGENT_NAME },
                        { "mode", run.agent_mode.value_or("direct") } }))
                return ended();
            if (!announce_skill())
                return ended();
            if (!emit("assistant_reasoning", { { "text", "Reading the message. " } }))
                return ended();
            if (!emit("assistant_reasoning",
                    { { "text",
                        fmt::format("The script asks for {} tool call{}.", m_script.tools.size(),
                            m_script.tools.size() == 1 ? "" : "s") } }))
                return ended();

            std::vector<std::string> outcomes;
            for (std::size_t index = 0; index < m_script.tools.size(); ++index) {
                // The steps written after `!fail` are skipped. When it was the last directive, the
                // mark equals the number of steps and the loop ends by itself.
                if (m_script.failure && index == m_script.tools_before_failure)
                    break;
                auto outcome = run_step(m_script.tools[index]);
                if (!outcome)
                    return ended();
                outcomes.push_back(std::move(*outcome));
            }

            // A scripted failure returns before an answer is composed, so no assistant message is
            // stored; the tool outcomes gathered so far are dropped.
            if (m_script.failure) {
                m_outcome
                    = { .status = "failed", .error_code = "scripted_failure", .error_message = *m_script.failure };
                return finished();
            }

            std::string answer = compose_answer(m_script, outcomes, m_context.attachment_count);
            std::string streamed;
            // Called once, before the first piece is stored or sent. Runs that fail or stop during
            // their tool steps do not get here.
            if (m_context.answer_started)
                m_context.answer_started();
            for (auto const& piece : split_into_deltas(answer, m_script.long_answer)) {
                streamed += piece;
                // The store receives the whole text so far and the event only the new piece.
                // Storing first means that a reader who sees a delta and then loads the message
                // finds at least that much text in it.
                if (!store_answer(streamed) || !emit("assistant_delta", { { "text", piece } }))
                    return ended();
                // Tested after the piece has gone out, so a held run shows its first piece and
                // keeps it as the stored content.
                if (m_script.hold) {
                    wait_until_stopped();
                    return ended();
                }
            }
            // A rough estimate of four bytes to a token, plus one so that it is never zero: a
            // message of 10 bytes counts as 10 / 4 + 1 = 3.
            auto input_tokens = static_cast<std::int64_t>(m_context.content.size() / 4 + 1);
            auto output_tokens = static_cast<std::int64_t>(answer.size() / 4 + 1);
            if (!emit("model_usage",
                    { { "input_tokens", input_tokens }, { "output_tokens", output_tokens },
                        { "total_tokens", input_tokens + output_tokens } }))
                return ended();
            // Set only after the last event, because emit refuses to publish once the status is
            // set.
            m_outcome.status = "succeeded";
            return finished();
        }

    private:
        // Every end of a run passes through here, so failed and stopped runs also report their
        // side effects and the message they had begun.
        RunOutcome finished()
        {
            m_outcome.side_effect_event_count = m_side_effects;
            m_outcome.assistant_message_id = m_assistant_message_id;
            return m_outcome;
        }

        // The run was cut short: by a cancel, by the runtime stopping, or by a failure of its own.
        RunOutcome ended()
        {
            // A status that is already set comes from fail_internally and is kept. Otherwise a
            // stop of the runtime wins over a cancel when both were asked for.
            if (m_outcome.status.empty()) {
                std::lock_guard lock(m_context.control.mutex);
                m_outcome.status = m_context.control.stopping ? "interrupted" : "cancelled";
            }
            return finished();
        }

        // The skill named on the message's first line, when it is installed; false when the run must stop.
        bool announce_skill()
        {
            if (!m_script.skill)
                return true;
            auto const& [scope, name] = *m_script.skill;
            ExtensionLibrary skills(skill_kind(), m_context.data_dir);
            // A skill that is not found is no error: the run goes on without the event, and the
            // line is still quoted as prose.
            if (!skills.find({ scope, m_context.project.id }, name))
                return true;
            return emit("skill.loaded",
                { { "name", name }, { "scope", scope }, { "agent_role", "main" }, { "agent_name", AGENT_NAME } });
        }

        // Settles the outcome as failed. After this emit refuses and ended() keeps the status, so
        // callers only have to return their stop value. The text is logged before it is moved into
        // the outcome.
        void fail_internally(std::string text)
        {
            log_line(fmt::format("Run {} failed: {}", m_context.run.id, text));
            m_outcome = { .status = "failed", .error_code = "runtime_error", .error_message = std::move(text) };
        }

        bool should_stop()
        {
            // Other threads set these flags, so they are read under the mutex that the waits below
            // use as well.
            std::lock_guard lock(m_context.control.mutex);
            return m_context.control.cancel_requested || m_context.control.stopping;
        }

        // Waits the script's pace; false when the run must stop.
        bool pause()
        {
            std::unique_lock lock(m_context.control.mutex);
            // wait_for returns the value of the condition, so true means that a stop was asked
            // for, and the negation turns it into "go on". A stop ends the pause early, which
            // matters for the 400 ms of `!slow`.
            return !m_context.control.changed.wait_for(lock, event_pause(m_script),
                [&] { return m_context.control.cancel_requested || m_context.control.stopping; });
        }

        // A gated call goes on once its gate file is there: a test lets it go once it has seen it running,
        // however busy the machine. False when the run must stop.
        bool wait_for_gate()
        {
            if (!m_script.gate)
                return true;
            // For `!gate a1` this is the file `gate-a1`. The wait leaves the file in place, so
            // later calls of the run find it too.
            auto gate = m_context.data_dir / ("gate-" + *m_script.gate);
            std::unique_lock lock(m_context.control.mutex);
            while (true) {
                std::error_code failure;
                // The overload with an error code does not throw; a failed look counts as "not
                // there yet" and is tried again.
                if (std::filesystem::exists(gate, failure))
                    return true;
                // The appearance of a file signals nothing to the condition variable, so the
                // folder is looked at every 50 ms. The wait releases the mutex meanwhile, which
                // lets a stop be set and noticed at once.
                if (m_context.control.changed.wait_for(lock, std::chrono::milliseconds(50),
                        [&] { return m_context.control.cancel_requested || m_context.control.stopping; }))
                    return false;
            }
        }

        // A held answer goes no further: only a cancel or the runtime's stop ends the wait.
        void wait_until_stopped()
        {
            std::unique_lock lock(m_context.control.mutex);
            m_context.control.changed.wait(
                lock, [&] { return m_context.control.cancel_requested || m_context.control.stopping; });
        }

        // The one way by which run events leave this class. True means that the event went out and
        // the pause passed without a stop. False can also come after the event was published, when
        // the stop arrives during the pause, so callers must not send it again.
        bool emit(std::string kind, Json payload)
        {
            if (!m_outcome.status.empty() || should_stop())
                return false;
            // Counts events, not calls: a call that is allowed outright adds 2, for started and
            // completed, and one that the user approves adds 4, with the two approval events.
            if (kind.starts_with("tool.") || kind.starts_with("approval_"))
                ++m_side_effects;
            if (auto published = m_context.run_events.publish(m_context.run.id, std::move(kind), std::move(payload));
                !published) {
                fail_internally(published.error());
                return false;
            }
            return pause();
        }

        // Runs the action on the store and turns an error into a failed run, so callers need only
        // check for false.
        template <typename Action> bool with_store(Action&& action)
        {
            if (auto done = m_context.store.with(action); !done) {
                fail_internally(done.error());
                return false;
            }
            return true;
        }

        // Takes the full text so far, not a piece. The first call inserts the message and later
        // ones replace its content, so an answer in six pieces is one message written six times.
        bool store_answer(std::string const& text)
        {
            return with_store([&](Database& db) -> Result<void> {
                if (m_assistant_message_id)
                    return update_message_content(db, *m_assistant_message_id, text);
                Message message {
                    .id = random_uuid(),
                    .conversation_id = m_context.run.conversation_id,
                    .role = "assistant",
                    .content = text,
                    .state = "streaming",
                    .run_id = m_context.run.id,
                    .created_at = utc_now(),
                };
                QM_TRY(insert_message(db, message));
                // Remembered only once the insert has succeeded, so the outcome never names a
                // message whose insert failed.
                m_assistant_message_id = message.id;
                return {};
            });
        }

        // Goes to the workspace's listeners rather than to the run's stream. It neither pauses nor
        // checks for a stop, and it does not count as a side effect.
        void announce(Json event)
        {
            event["project_id"] = m_context.project.id;
            event["conversation_id"] = m_context.run.conversation_id;
            m_context.workspace_events.publish(std::move(event));
        }

        // The common part of a call's events. Each event builds it afresh and adds its own fields,
        // since emit takes the payload by move.
        Json call_payload(ToolCall const& call) const
        {
            Json payload {
                { "tool_call_id", call.id },
                { "tool", { { "name", call.name } } },
                { "name", call.name },
                { "input", { { "summary", call.summary } } },
                { "args", call.args },
                { "agent_role", call.by_child_agent ? "child" : "main" },
                { "agent_name", call.by_child_agent ? "general-purpose" : AGENT_NAME },
            };
            if (call.parent_id)
                payload["parent_tool_call_id"] = *call.parent_id;
            return payload;
        }

        // Asks the user; nullopt when the run must stop, else whether the call was approved.
        std::optional<bool> ask_approval(ToolCall const& call)
        {
            Json entry { { "name", call.name }, { "args", call.args }, { "index", 1 } };
            // A command goes out without a summary or details, so the page derives them from the arguments.
            if (call.name != "execute") {
                entry["summary"] = call.summary;
                entry["details"] = Json::array();
                for (auto const& [key, value] : call.args.items())
                    entry["details"].push_back(
                        { { "label", key }, { "value", value.is_string() ? value.get<std::string>() : value.dump() } });
            }
            Approval approval {
                .id = random_uuid(),
                .run_id = m_context.run.id,
                .status = "pending",
                .action_kind = "tool_call",
                .action_payload = { { "tools", Json::array({ entry }) }, { "tool_summaries", Json::array({ entry }) },
                    { "review_summaries", Json::array() } },
                .requested_at = utc_now(),
            };
            {
                // Clears the decision of an earlier approval in this run, or the wait below would
                // accept it at once. This must come before the approval is stored: from then on a
                // new decision can arrive, and a later reset would wipe it out.
                std::lock_guard lock(m_context.control.mutex);
                m_context.control.decision.reset();
            }
            // NB: the approval and the waiting status are stored before the event goes out, since the
            // page re-reads the conversation as soon as it sees the event.
            bool stored = with_store([&](Database& db) -> Result<void> {
                // One transaction covers the approval and the run's status, so a reader does not
                // find a pending approval on a run that is still marked running.
                auto transaction = QM_TRY(Transaction::begin(db));
                QM_TRY(insert_approval(db, approval));
                auto run = QM_TRY(find_run(db, m_context.run.id));
                if (run) {
                    run->status = "waiting_approval";
                    QM_TRY(update_run(db, *run));
                }
                return transaction.commit();
            });
            if (!stored)
                return std::nullopt;
            announce({ { "kind", "workspace.conversation.updated" }, { "run_id", m_context.run.id },
                { "status", "waiting_approval" } });
            Json required = call_payload(call);
            // Extends the call's own payload, so the request carries the same tool_call_id as the
            // tool.started event before it.
            required.update(Json { { "approval", to_json(approval) }, { "approval_id", approval.id },
                { "run_id", approval.run_id }, { "status", "pending" }, { "action_kind", approval.action_kind },
                { "tools", approval.action_payload["tools"] } });
            if (!emit("approval_required", std::move(required)))
                return std::nullopt;

            std::string decision;
            {
                std::unique_lock lock(m_context.control.mutex);
                // There is no time limit. The condition is tested before sleeping, so a decision
                // that came in during the pause of emit is not missed.
                m_context.control.changed.wait(lock, [&] {
                    return m_context.control.decision || m_context.control.cancel_requested
                        || m_context.control.stopping;
                });
                // A stop wins over a decision that arrived as well, so the action is not performed
                // in a run that is ending.
                if (m_context.control.cancel_requested || m_context.control.stopping)
                    return std::nullopt;
                decision = *m_context.control.decision;
            }

            // Marks the run as running again and reads the approval back, so that the event below
            // shows its stored status instead of the "pending" of the local copy.
            auto decided = m_context.store.with([&](Database& db) -> Result<std::optional<Approval>> {
                auto transaction = QM_TRY(Transaction::begin(db));
                auto stored_approval = QM_TRY(find_approval(db, approval.id));
                auto run = QM_TRY(find_run(db, m_context.run.id));
                if (run) {
                    run->status = "running";
                    QM_TRY(update_run(db, *run));
                }
                QM_TRY(transaction.commit());
                return stored_approval;
            });
            if (!decided) {
                fail_internally(decided.error());
                return std::nullopt;
            }
            // The local copy serves only when the approval is no longer found in the store.
            Json approval_json = *decided ? to_json(**decided) : to_json(approval);
            if (!emit("approval_resolved",
                    { { "approval", approval_json }, { "approval_id", approval.id }, { "run_id", approval.run_id },
                        { "decision", decision }, { "status", approval_json["status"] } }))
                return std::nullopt;
            if (!emit("run.status", { { "run_id", m_context.run.id }, { "status", "running" } }))
                return std::nullopt;
            // Anything other than "approve" counts as a rejection.
            return decision == "approve";
        }

        // Runs one call with its events; nullopt when the run must stop.
        std::optional<std::string> call_tool(ToolCall const& call, std::function<ToolResult()> const& perform)
        {
            // Taken before the first event, so the reported duration includes the pause, the wait
            // at the gate and the time the user takes to decide.
            auto started = std::chrono::steady_clock::now();
            // The call is announced before the gate and before the policy is asked, so a refused
            // call also shows as started and then as failed.
            if (!emit("tool.started", call_payload(call)) || !wait_for_gate())
                return std::nullopt;

            std::string decision = call.permission ? permission_decision(m_context.policy, *call.permission) : "allow";
            ToolResult result;
            // A refusal does not end the run. It becomes an error result, and its outcome text
            // takes its place in the answer's list of tool calls.
            if (decision == "deny") {
                result = { .error = "The permission policy does not allow this action",
                    .error_code = "permission_denied",
                    .outcome = fmt::format("{} was refused by the permission policy", call.summary) };
            } else if (decision == "interrupt") {
                auto approved = ask_approval(call);
                if (!approved)
                    return std::nullopt;
                // The action runs only after an approval; a rejection yields a result without
                // calling perform.
                result = *approved ? perform()
                                   : ToolResult { .error = "The user rejected this action",
                                         .error_code = "approval_rejected",
                                         .outcome = fmt::format("{} was rejected", call.summary) };
            } else {
                result = perform();
            }

            Json payload = call_payload(call);
            auto elapsed
                = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                      .count();
            payload["duration_ms"] = elapsed;
            // A failed tool gives a text, not an empty optional, so the run continues with the
            // next step. The tool's own outcome text is preferred; without one the line reads like
            // "Read a.txt failed: ..." with the error's message.
            if (result.error) {
                payload["error"] = { { "message", *result.error }, { "code", result.error_code } };
                if (!emit("tool.failed", std::move(payload)))
                    return std::nullopt;
                return result.outcome.empty() ? fmt::format("{} failed: {}", call.summary, *result.error)
                                              : result.outcome;
            }
            if (!result.detail.is_null())
                payload["detail"] = result.detail;
            if (!emit("tool.completed", std::move(payload)))
                return std::nullopt;
            return result.outcome;
        }

        // Maps a step to its call: the name and arguments the page sees, the permission the policy
        // is asked about, and the action. The actions capture the step by reference, which holds
        // because call_tool performs them before it returns.
        std::optional<std::string> run_step(ToolStep const& step)
        {
            switch (step.kind) {
            case ToolStep::Kind::Read:
                return call_tool({ .name = "read_file",
                                     .summary = fmt::format("Read {}", step.target),
                                     .args = { { "path", step.target } },
                                     .permission = ToolPermission::Read },
                    [&] { return m_tools.read_file(step.target); });
            case ToolStep::Kind::Write:
                return call_tool({ .name = "write_file",
                                     .summary = fmt::format("Write {}", step.target),
                                     .args = { { "path", step.target }, { "content", step.text } },
                                     .permission = ToolPermission::Write },
                    [&] { return m_tools.write_file(step.target, step.text); });
            case ToolStep::Kind::Edit:
                return call_tool({ .name = "edit_file",
                                     .summary = fmt::format("Edit {}", step.target),
                                     .args = { { "path", step.target }, { "old_string", step.text },
                                         { "new_string", step.replacement } },
                                     .permission = ToolPermission::Write },
                    [&] { return m_tools.edit_file(step.target, step.text, step.replacement); });
            case ToolStep::Kind::Shell:
                return call_tool({ .name = "execute",
                                     .summary = fmt::format("Run {}", step.text),
                                     .args = { { "command", step.text } },
                                     .permission = ToolPermission::Execute },
                    [&] { return m_tools.run_command(step.text); });
            case ToolStep::Kind::Search:
                return call_tool({ .name = "grep",
                                     .summary = fmt::format("Search {}", step.text),
                                     .args = { { "pattern", step.text } },
                                     .permission = ToolPermission::Read },
                    [&] { return m_tools.search_files(step.text); });
            case ToolStep::Kind::Task:
                return run_child_agent(step);
            case ToolStep::Kind::Mcp:
                return run_mcp_call(step);
            }
            // Each case above returns, so only a value outside the enumeration would get here.
            return std::nullopt;
        }

        // Nests one call inside another by performing the listing as the action of the "task"
        // call. The events therefore come in the order task started, ls started, ls completed,
        // task completed. If the policy denies the task, the listing never starts.
        std::optional<std::string> run_child_agent(ToolStep const& step)
        {
            ToolCall outer { .name = "task",
                .summary = step.text,
                .args = { { "description", step.text } },
                .permission = ToolPermission::Task };
            return call_tool(outer, [&]() -> ToolResult {
                ToolCall listing { .name = "ls",
                    .summary = "List the project folder",
                    .args = { { "path", "." } },
                    .parent_id = outer.id,
                    .by_child_agent = true };
                // call_tool hands back only a text, which does not tell a failure from a success,
                // so the inner action copies its error out here.
                std::optional<std::string> listing_failure;
                auto listed = call_tool(listing, [&] {
                    auto result = m_tools.list_root();
                    listing_failure = result.error;
                    return result;
                });
                // This result only ends the outer action. The closing emit of the outer call meets
                // the same stop or failure and refuses, so the text does not reach the page.
                if (!listed)
                    return { .error = "The run stopped", .error_code = "stopped" };
                // Without an outcome text, the outer call_tool writes the line itself from the
                // step's description and this error.
                if (listing_failure)
                    return { .error = *listing_failure };
                return { .outcome
                    = fmt::format("a child agent worked on \"{}\" and listed the project folder", step.text) };
            });
        }

        std::optional<std::string> run_mcp_call(ToolStep const& step)
        {
            // For `!mcp files read` the name is `mcp__files__read`.
            std::string name = fmt::format("mcp__{}__{}", step.target, step.text);
            Json servers
                = Json::array({ { { "server_id", step.target }, { "tool_count", 1 }, { "transport", "stdio" } } });
            // Sent for each MCP step, before its call, and it lists just the server that the step
            // names.
            if (!emit("runtime",
                    { { "phase", "mcp_loaded" }, { "servers", servers }, { "tool_count", 1 }, { "agent_role", "main" },
                        { "agent_name", AGENT_NAME } }))
                return std::nullopt;
            ToolCall outer { .name = name,
                .summary = fmt::format("{} on {}", step.text, step.target),
                .args = { { "arguments", step.replacement } } };
            // The outer call wraps an inner one with the same name, summary and arguments;
            // parent_id tells the two apart and links them. Only the inner one reaches the tool.
            return call_tool(outer, [&]() -> ToolResult {
                ToolCall inner { .name = name, .summary = outer.summary, .args = outer.args, .parent_id = outer.id };
                // Filled by call_mcp_tool through the reference. Unset leads to the "scripted"
                // wording below, while a set but empty answer is reported as "no text".
                std::optional<std::string> answer;
                auto called = call_tool(
                    inner, [&] { return m_tools.call_mcp_tool(step.target, step.text, step.replacement, answer); });
                if (!called)
                    return { .error = "The run stopped", .error_code = "stopped" };
                if (answer)
                    return { .outcome = fmt::format("called the MCP tool `{}` of `{}`: {}", step.text, step.target,
                                 answer->empty() ? "no text" : *answer) };
                return { .outcome = fmt::format("called the scripted MCP tool `{}` of `{}`", step.text, step.target) };
            });
        }

        // The order of these three matters: the script is parsed from the context, and the tools
        // are built with it.
        ScriptRunContext& m_context;
        Script m_script;
        ScriptedTools m_tools;
        // An empty status means that the run is still going; emit and ended() both rely on that.
        RunOutcome m_outcome;
        // Kept apart from m_outcome because fail_internally replaces the whole outcome; finished()
        // copies the count and the message id in at the end.
        std::int64_t m_side_effects {};
        // Empty until the first piece of the answer is stored, which is how store_answer chooses
        // between inserting and updating.
        std::optional<std::string> m_assistant_message_id;
    };

}

// Blocks until the run has ended. The temporary lives until the end of this statement, so the
// callback held by its tools stays valid throughout execute.
RunOutcome execute_script_run(ScriptRunContext& context) { return ScriptRun(context).execute(); }

}

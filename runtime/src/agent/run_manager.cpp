/*
 * Carries each run from the user's message to its stored end, one thread per started run. A
 * message is stored together with its run, which starts at once or waits as queued behind the
 * conversation's active run; when a run ends, its own thread records the end, announces it and
 * starts the next queued one. `m_mutex` guards the controls, threads, reserved places and stopping
 * flag, while each RunControl has a mutex of its own for the signals sent to its run. `submit`
 * takes `m_mutex` inside a store call, so the store must not be called with `m_mutex` held.
 */
#include "agent/run_manager.h"

#include "base/random.h"
#include "base/time_stamps.h"
#include "server/log.h"
#include "store/conversation_store.h"
#include "store/lookups.h"
#include "store/message_store.h"
#include "store/project_store.h"
#include "store/run_store.h"
#include "store/store.h"
#include "streams/run_event_hub.h"
#include "streams/workspace_event_hub.h"

#include <fmt/format.h>

namespace qm {

namespace {

    // How long a cancel request waits for the run to come to its end before it answers.
    constexpr std::chrono::seconds CANCEL_WAIT { 5 };

    // Chooses the kind and payload of a run's last event. Any status not named here becomes an
    // "error" event: an outcome with only the status "failed" gets the code "run_failed" and the
    // message "The run failed.". `record_end` stores the same code and message with the run.
    std::pair<std::string, Json> terminal_event(std::string const& run_id, RunOutcome const& outcome)
    {
        if (outcome.status == "succeeded")
            return { "completed", { { "run_id", run_id }, { "status", "succeeded" } } };
        if (outcome.status == "cancelled")
            return { "cancelled", { { "run_id", run_id }, { "status", "cancelled" } } };
        if (outcome.status == "interrupted")
            return { "error",
                { { "run_id", run_id }, { "message", "The runtime stopped before the run finished." },
                    { "code", "interrupted" } } };
        return { "error",
            { { "run_id", run_id }, { "message", outcome.error_message.value_or("The run failed.") },
                { "code", outcome.error_code.value_or("run_failed") } } };
    }

}

RunManager::RunManager(Store& store, RunEventHub& run_events, WorkspaceEventHub& workspace_events,
    DataFolderFence const& data_fence, ExecutionBackend backend, std::filesystem::path data_dir,
    std::size_t max_started_runs)
    : m_store(store)
    , m_run_events(run_events)
    , m_workspace_events(workspace_events)
    , m_data_fence(data_fence)
    , m_backend(backend)
    , m_data_dir(std::move(data_dir))
    , m_max_started_runs(max_started_runs)
{
}

// The run threads use this object through `this`, so they must be joined before its members go.
RunManager::~RunManager() { shut_down(); }

// Active runs are taken from the store without a look at `m_controls`, so this has to be called
// before this process starts runs of its own, or it would end those as well. The first end that
// cannot be recorded stops the loop and is returned.
Result<void> RunManager::interrupt_stale_runs()
{
    auto runs = QM_TRY(m_store.with([](Database& db) { return list_active_runs(db); }));
    for (auto const& run : runs) {
        log_line(fmt::format("Run {} was left active by an earlier process; it ends as interrupted", run.id));
        // The stored count is passed on because `record_end` overwrites it with the outcome's.
        QM_TRY(record_end(run.id, { .status = "interrupted", .side_effect_event_count = run.side_effect_event_count }));
    }
    return {};
}

// Works in two steps: one transaction checks the message and stores it with its run, then, after
// the commit, the thread is started. A thread started earlier could look for a run that is not
// stored yet.
Reply<Json> RunManager::submit(MessageSubmission const& submission)
{
    std::optional<Run> to_start;
    // A place among the started runs, given back unless the run's thread takes it.
    bool reserved = false;
    // `std::exchange` clears the flag as it reads it, so a place is given back at most once.
    auto release_place = [&] {
        if (!std::exchange(reserved, false))
            return;
        std::lock_guard lock(m_mutex);
        --m_reserved;
    };
    auto submitted = m_store.with([&](Database& db) -> Reply<Json> {
        auto transaction = QM_TRY(Transaction::begin(db));
        auto conversation = QM_TRY(existing_conversation(db, submission.conversation_id));
        if (conversation.lifecycle_state != "active")
            return fail(409, "Restore the conversation before sending messages to it");

        auto now = utc_now();
        Message message { .id = random_uuid(),
            .conversation_id = conversation.id,
            .role = "user",
            .content = submission.content,
            .state = "complete",
            .created_at = now,
            .completed_at = now };
        for (auto const& attachment_id : submission.attachment_ids) {
            auto attachment = QM_TRY(find_attachment(db, attachment_id));
            // An attachment must exist, belong to this conversation and not be part of a message
            // already.
            if (!attachment || attachment->conversation_id != conversation.id || attachment->message_id)
                return fail_field({ "body", "attachment_ids" },
                    fmt::format("{} is not a pending attachment of this conversation", attachment_id));
            message.attachments.push_back(std::move(*attachment));
        }
        if (message.content.empty() && message.attachments.empty())
            return fail_field({ "body", "content" }, "A message needs text or an attachment");

        // A queued run takes no place, so a message to a busy conversation is accepted even when
        // the limit is reached.
        bool queued = QM_TRY(has_active_run(db, conversation.id));
        if (!queued) {
            std::lock_guard lock(m_mutex);
            // Checked and reserved under one lock, so two submissions cannot both take the last
            // place. With a limit of 4, three controls and one reserved place refuse the next run,
            // before anything is inserted.
            if (m_controls.size() + m_reserved >= m_max_started_runs)
                return fail(503,
                    fmt::format("{} runs are active, as many as the runtime runs at once; wait for one to end or "
                                "stop one, then send the message again",
                        m_max_started_runs));
            ++m_reserved;
            reserved = true;
        }
        Run run {
            .id = random_uuid(),
            .conversation_id = conversation.id,
            .sequence = QM_TRY(take_run_sequence(db, conversation.id)),
            .trigger_message_id = message.id,
            .status = queued ? "queued" : "running",
            .agent_mode = submission.agent_mode,
            .created_at = now,
            .started_at = queued ? std::nullopt : std::optional(now),
        };
        // Message and run name each other, which works because both ids are made before either is
        // inserted.
        message.run_id = run.id;
        QM_TRY(insert_message(db, message));
        QM_TRY(insert_run(db, run));
        QM_TRY(touch_conversation(db, conversation.id));
        QM_TRY(transaction.commit());
        // These copies were read while the attachments were still pending, so they have no message
        // id until it is set here for the reply.
        for (auto& attachment : message.attachments)
            attachment.message_id = message.id;
        // Set only after the commit: a failure on the way leaves it empty, and no thread is
        // started.
        if (!queued)
            to_start = run;
        return Json { { "message", to_json(message) }, { "run", to_json(run) }, { "queued", queued } };
    });
    // Covers both a failed submission, which may hold a place, and a queued run, which holds none.
    if (!to_start) {
        release_place();
        return submitted;
    }
    // From here the place belongs to `start`, which lowers `m_reserved` itself; giving it back
    // here too would count it twice.
    reserved = false;
    // A copy, since the original is moved into `start` and the run is still needed if that fails.
    auto run = *to_start;
    if (auto started = start(std::move(*to_start), true); !started) {
        // Recorded as failed; a message queued behind it meanwhile starts now.
        finish(run, { .status = "failed" });
        return fail(503, started.error());
    }
    return submitted;
}

// The caller must hold `m_mutex`. The threads are only moved out here; the caller joins them after
// it has released the lock.
std::vector<std::thread> RunManager::take_finished_threads()
{
    std::vector<std::thread> finished;
    auto self = std::this_thread::get_id();
    std::erase_if(m_finished_threads, [&](std::string const& run_id) {
        auto found = m_threads.find(run_id);
        // A run that was refused a thread is listed as finished too, but has no entry in
        // `m_threads`.
        if (found == m_threads.end())
            return true;
        // A run's thread starts the next queued run itself and is then on this list. It cannot
        // join itself, so its id stays for a later call.
        if (found->second.get_id() == self)
            return false;
        finished.push_back(std::move(found->second));
        m_threads.erase(found);
        return true;
    });
    return finished;
}

// Gives the run a control and a thread. An error means that the system gave no thread and that the
// run's end has been handed to `record_end`; telling the listeners and moving the queue on is left
// to the caller.
Result<void> RunManager::start(Run run, bool reserved)
{
    std::vector<std::thread> finished;
    std::optional<std::string> refused;
    {
        std::lock_guard lock(m_mutex);
        // The reserved place becomes a control under the same lock, so a submission in between
        // cannot see it as free.
        if (reserved)
            --m_reserved;
        // During shutdown this counts as success though no thread starts. The run stays active in
        // the store, where `interrupt_stale_runs` looks for it.
        if (m_stopping)
            return {};
        finished = take_finished_threads();
        auto control = std::make_shared<RunControl>();
        // Registered before the thread exists, so that a cancel or a decision can reach the run
        // from its first moment.
        m_controls[run.id] = control;
        try {
            // The new thread needs `m_mutex` to list itself as finished, so even a very short run
            // cannot do so before its entry in `m_threads` is made.
            m_threads[run.id] = std::thread([this, run, control]() mutable {
                // NB: an exception must end the run, never the process.
                auto run_id = run.id;
                try {
                    execute(run, control);
                } catch (std::exception const& failure) {
                    log_line(fmt::format("Run {} failed: {}", run_id, failure.what()));
                    finish(run,
                        { .status = "failed",
                            .error_code = "runtime_error",
                            .error_message = "The run stopped on an internal error of the runtime" });
                }
            });
        } catch (std::system_error const& failure) {
            // The system allows no more threads (the user's task limit, say): the run fails, the runtime goes on.
            m_threads.erase(run.id);
            m_controls.erase(run.id);
            // Kept for after the lock, since recording the failure goes through the store.
            refused = fmt::format("The runtime could not start the run, since the system gave it no thread for "
                                  "it: {}; try again when fewer runs or programs are active",
                failure.what());
        }
    }
    // NB: joined without the lock: a finished thread may still be on its way out through `start`.
    for (auto& thread : finished)
        thread.join();
    if (!refused)
        return {};
    log_line(fmt::format("Run {} did not start: {}", run.id, *refused));
    if (auto recorded
        = record_end(run.id, { .status = "failed", .error_code = "runtime_busy", .error_message = *refused });
        !recorded)
        log_line(fmt::format("Recording the end of run {} failed: {}", run.id, recorded.error()));
    return error(*refused);
}

// The body of a run's thread: loads what the run needs, marks it as running, executes the script
// and hands the outcome to `finish`.
void RunManager::execute(Run run, std::shared_ptr<RunControl> control)
{
    auto loaded = m_store.with([&](Database& db) -> Result<std::optional<ScriptRunContext>> {
        // A run cancelled between its creation and this thread's start has nothing left to do.
        auto stored = QM_TRY(find_run(db, run.id));
        if (!stored || !is_active_run_status(stored->status))
            return std::optional<ScriptRunContext>();
        auto conversation = QM_TRY(find_conversation(db, run.conversation_id));
        auto project = conversation ? QM_TRY(find_project(db, conversation->project_id)) : std::nullopt;
        auto message = QM_TRY(find_message(db, run.trigger_message_id));
        if (!conversation || !project || !message)
            return error("The run's conversation no longer exists");
        auto policy = QM_TRY(conversation_permission_policy(db, *conversation, m_backend));
        run.status = "running";
        // A run already has its start time from `submit` or from leaving the queue; the current
        // time is only a fallback.
        run.started_at = run.started_at.value_or(utc_now());
        // Stored before the script begins, so a later change of the policy does not alter what the
        // run's record says.
        run.capability_summary = capability_summary(policy);
        QM_TRY(update_run(db, run));
        return std::optional(ScriptRunContext { m_store, m_run_events, m_workspace_events, m_data_fence, *control, run,
            *project, policy, message->content, message->attachments.size(), m_data_dir });
    });
    if (!loaded)
        return finish(run, { .status = "failed", .error_code = "runtime_error", .error_message = loaded.error() });
    if (!*loaded) {
        // The end was recorded elsewhere, so only the bookkeeping is left: dropping the control
        // frees the place and wakes a waiting cancel, and the listed id lets a later `start` join
        // this thread.
        std::lock_guard lock(m_mutex);
        m_controls.erase(run.id);
        m_finished_threads.push_back(run.id);
        m_run_ended.notify_all();
        return;
    }
    (*loaded)->answer_started = [this, &run] {
        for (auto const& listener : m_answer_start_listeners)
            listener(run);
    };
    // Without a caller set, the context's `call_mcp_tool` is left as it was made.
    if (m_mcp_tool_caller) {
        (*loaded)->call_mcp_tool
            = [this, &context = **loaded](std::string const& server_id, std::string const& tool, Json arguments) {
                  return m_mcp_tool_caller(context.run, context.project, server_id, tool, std::move(arguments));
              };
    }
    finish(run, execute_script_run(**loaded));
}

// Gives true if this call ended the run, false if the run is unknown or had already ended, and an
// error if storing or publishing failed. `before_announcing` is called only once the end is
// committed, and before the event.
Result<bool> RunManager::record_end(
    std::string const& run_id, RunOutcome const& outcome, std::function<void()> const& before_announcing)
{
    auto [kind, payload] = terminal_event(run_id, outcome);
    // NB: the end is stored before its event goes out, since the page re-reads the conversation
    // as soon as it sees the event; a run that has already ended keeps its first end.
    auto recorded = m_store.with([&](Database& db) -> Result<bool> {
        // The run, its messages, its open approvals and the conversation change in one
        // transaction, so no reader finds an ended run with an approval still pending.
        auto transaction = QM_TRY(Transaction::begin(db));
        auto run = QM_TRY(find_run(db, run_id));
        if (!run || !is_active_run_status(run->status))
            return false;
        run->status = outcome.status;
        run->finished_at = utc_now();
        run->side_effect_event_count = outcome.side_effect_event_count;
        if (outcome.status == "failed" || outcome.status == "interrupted") {
            // Taken from the payload rather than the outcome, so the stored error equals the
            // announced one, default texts included.
            run->error_code = payload["code"].get<std::string>();
            run->error_message = payload["message"].get<std::string>();
        }
        QM_TRY(update_run(db, *run));
        QM_TRY(complete_run_messages(db, run_id));
        QM_TRY(close_pending_approvals(db, run_id));
        QM_TRY(touch_conversation(db, run->conversation_id));
        QM_TRY(transaction.commit());
        return true;
    });
    if (!recorded || !*recorded)
        return recorded;
    if (before_announcing)
        before_announcing();
    auto published = m_run_events.publish(run_id, kind, payload);
    // Called before the result of `publish` is checked, so the run's stream is closed even when
    // its last event could not be published.
    m_run_events.finish(run_id);
    if (!published)
        return error(published.error());
    return true;
}

void RunManager::finish(Run const& run, RunOutcome const& outcome)
{
    // With B and C queued behind A, A's end takes B. If B gets no thread, it is ended in turn and
    // C is tried, until one starts or the queue is empty.
    auto next = end_and_take_next(run, outcome);
    // A queued run that gets no thread is recorded as failed, and the one after it is tried.
    while (next && !start(*next, false))
        next = end_and_take_next(*next, { .status = "failed" });
}

// Records and announces the end, marks the conversation's next queued run as running and returns
// it for the caller to start. Gives nullopt when nothing is queued, the runtime is stopping or the
// store fails.
std::optional<Run> RunManager::end_and_take_next(Run const& run, RunOutcome const& outcome)
{
    // `record_end` skips its callback when the run had already ended or storing failed. The flag
    // lets the listeners be told afterwards in those cases, and once in all.
    bool told = false;
    auto tell_listeners = [&] {
        told = true;
        for (auto const& listener : m_end_listeners)
            listener(run, outcome.status);
    };
    // What the listeners record (the IM deliveries' outcome) is stored before the end goes out: the page
    // reads it once, as soon as it sees the end.
    if (auto recorded = record_end(run.id, outcome, tell_listeners); !recorded)
        log_line(fmt::format("Recording the end of run {} failed: {}", run.id, recorded.error()));
    // NB: also when recording failed, so that no stream of the run waits for ever.
    m_run_events.finish(run.id);
    if (!told)
        tell_listeners();

    bool stopping = false;
    {
        std::lock_guard lock(m_mutex);
        stopping = m_stopping;
    }
    auto next = m_store.with([&](Database& db) -> Result<std::pair<std::optional<Run>, std::string>> {
        auto conversation = QM_TRY(find_conversation(db, run.conversation_id));
        std::string project_id = conversation ? conversation->project_id : "";
        // While stopping, the next run is left queued instead of being marked as running without a
        // thread.
        auto queued = stopping ? std::nullopt : QM_TRY(next_queued_run(db, run.conversation_id));
        if (queued) {
            queued->status = "running";
            queued->started_at = utc_now();
            QM_TRY(update_run(db, *queued));
        }
        return std::pair { queued, project_id };
    });

    // The project id is empty when the conversation no longer exists, and then there is no
    // workspace to tell.
    if (next && !next->second.empty()) {
        m_workspace_events.publish({ { "kind", "workspace.conversation.updated" }, { "project_id", next->second },
            { "conversation_id", run.conversation_id }, { "run_id", run.id }, { "status", outcome.status } });
    }
    {
        std::lock_guard lock(m_mutex);
        // Dropped last: `cancel` waits for the control to disappear, and by then the end has been
        // handled and the next run taken.
        m_controls.erase(run.id);
        m_finished_threads.push_back(run.id);
        m_run_ended.notify_all();
    }
    return next ? std::move(next->first) : std::nullopt;
}

// The listeners are read by run threads without a lock, so they must be added before the first run
// starts; the same holds for the two setters below.
void RunManager::add_run_end_listener(RunEndListener listener) { m_end_listeners.push_back(std::move(listener)); }

void RunManager::add_answer_start_listener(AnswerStartListener listener)
{
    m_answer_start_listeners.push_back(std::move(listener));
}

void RunManager::set_mcp_tool_caller(McpToolCaller caller) { m_mcp_tool_caller = std::move(caller); }

// A run with a control is only asked to stop and ends on its own thread; a run without one is
// ended here. A run that has already ended is returned unchanged.
Reply<Run> RunManager::cancel(std::string const& run_id)
{
    auto run = QM_TRY(m_store.with([&](Database& db) { return existing_run(db, run_id); }));
    if (!is_active_run_status(run.status))
        return run;

    std::shared_ptr<RunControl> control;
    {
        std::lock_guard lock(m_mutex);
        // The shared pointer keeps the control alive after the run's thread has removed it from
        // the map.
        if (auto found = m_controls.find(run_id); found != m_controls.end())
            control = found->second;
    }
    if (control) {
        {
            // Set under the control's mutex, so that a run about to wait on `changed` cannot miss
            // it between its check and its wait.
            std::lock_guard lock(control->mutex);
            control->cancel_requested = true;
        }
        control->changed.notify_all();
        std::unique_lock lock(m_mutex);
        // After CANCEL_WAIT the reply goes out anyway, so the returned run may still be active.
        m_run_ended.wait_for(lock, CANCEL_WAIT, [&] { return !m_controls.contains(run_id); });
    } else if (QM_TRY(record_end(
                   run_id, { .status = "cancelled", .side_effect_event_count = run.side_effect_event_count }))) {
        // A queued run (or one whose thread has not started yet) ends here; its thread, if any,
        // finds it ended and does nothing.
        auto conversation
            = QM_TRY(m_store.with([&](Database& db) { return find_conversation(db, run.conversation_id); }));
        if (conversation) {
            m_workspace_events.publish(
                { { "kind", "workspace.conversation.updated" }, { "project_id", conversation->project_id },
                    { "conversation_id", run.conversation_id }, { "run_id", run_id }, { "status", "cancelled" } });
        }
    }
    return m_store.with([&](Database& db) { return existing_run(db, run_id); });
}

// Stores the decision first and wakes the run afterwards, so the run finds the approval decided
// and itself as "resuming" when it goes on.
Reply<Json> RunManager::decide(std::string const& approval_id, std::string const& decision)
{
    auto decided = m_store.with([&](Database& db) -> Reply<std::pair<Approval, Run>> {
        auto transaction = QM_TRY(Transaction::begin(db));
        auto approval = QM_TRY(require_found(find_approval(db, approval_id), "Approval not found"));
        if (approval.status != "pending")
            return fail(409, "This approval has already been decided");
        auto run = QM_TRY(find_run(db, approval.run_id));
        if (!run || run->status != "waiting_approval")
            return fail(409, "The run no longer waits for this approval");
        // Any text but "approve" rejects; the text itself is kept in `decision`.
        approval.status = decision == "approve" ? "approved" : "rejected";
        approval.decision = decision;
        approval.decided_at = utc_now();
        // Stored together with the approval, so a run is not left waiting for an approval that is
        // already decided.
        run->status = "resuming";
        QM_TRY(update_approval(db, approval));
        QM_TRY(update_run(db, *run));
        QM_TRY(transaction.commit());
        return std::pair { approval, *run };
    });
    if (!decided)
        return std::unexpected(decided.error());

    std::shared_ptr<RunControl> control;
    {
        std::lock_guard lock(m_mutex);
        // Without a control here, the decision is in the store only and no thread is woken.
        if (auto found = m_controls.find(decided->second.id); found != m_controls.end())
            control = found->second;
    }
    if (control) {
        {
            std::lock_guard lock(control->mutex);
            control->decision = decision;
        }
        control->changed.notify_all();
    }
    return Json { { "approval", to_json(decided->first) }, { "run", to_json(decided->second) } };
}

// Asks all runs to stop and waits for their threads. It must not be called from a run's thread,
// which would then join itself. A second call finds no threads and returns.
void RunManager::shut_down()
{
    std::map<std::string, std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        // `start` checks the flag under the same lock, so no thread can be added after the map has
        // been moved out.
        m_stopping = true;
        for (auto& [run_id, control] : m_controls) {
            {
                std::lock_guard control_lock(control->mutex);
                control->stopping = true;
            }
            control->changed.notify_all();
        }
        // Joined without the lock, since a run needs `m_mutex` to come to its end.
        threads = std::move(m_threads);
        m_threads.clear();
        m_finished_threads.clear();
    }
    for (auto& [run_id, thread] : threads) {
        if (thread.joinable())
            thread.join();
    }
}

}

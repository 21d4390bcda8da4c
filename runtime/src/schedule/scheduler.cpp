/*
 * Runs one background thread that looks for due tasks every half second, or sooner when woken, and
 * starts a run for each in its conversation. Due runs and manual ones share one path, which
 * settles the next time, checks that the conversation can take a run, submits it, records the
 * outcome on the task and then announces the run. One mutex guards the flags that steer the
 * thread; another keeps two starts from overlapping. `start` is called once, and `shut_down` ends
 * the thread for good.
 */
#include "schedule/scheduler.h"

#include "agent/run_manager.h"
#include "schedule/cron.h"
#include "server/log.h"
#include "store/conversation_store.h"
#include "store/lookups.h"
#include "store/project_store.h"
#include "store/schedule_store.h"
#include "store/store.h"
#include "streams/workspace_event_hub.h"

#include <fmt/format.h>

namespace qm {

namespace {

    constexpr std::chrono::milliseconds POLL_INTERVAL { 500 };
    // A due time further back than this was missed while the runtime was not running.
    constexpr std::chrono::minutes MISSED_AFTER { 2 };

    // Why a task's conversation cannot take a run now, if it cannot.
    Result<std::optional<std::string>> unavailable_because(Database& db, ScheduledTask const& task)
    {
        // There are three outcomes: an error when the store cannot be read, a text when the run
        // has to be skipped, and an empty optional when it may start.
        auto conversation = QM_TRY(find_conversation(db, task.conversation_id));
        if (!conversation)
            return std::optional<std::string>("The task's conversation no longer exists");
        if (conversation->lifecycle_state != "active")
            return std::optional<std::string>("The task's conversation is archived");
        auto project = QM_TRY(find_project(db, task.project_id));
        if (!project || project->archived || project->removed)
            return std::optional<std::string>("The task's project is not in the active list");
        // One waiting run does what any number of them would, without filling the queue.
        if (QM_TRY(has_queued_scheduled_run(db, task.id)))
            return std::optional<std::string>(
                "A run of this task is already waiting for the conversation's current run to end");
        return std::optional<std::string>();
    }

}

Result<std::string> next_run_text(std::string const& cron, std::string const& timezone, std::chrono::sys_seconds after)
{
    auto expression = QM_TRY(parse_cron(cron));
    auto zone = QM_TRY(find_time_zone(timezone));
    auto next = next_cron_time(expression, zone, after);
    // No match within the search's span counts as never, as for "0 0 31 2 *".
    if (!next)
        return error(fmt::format("The cron expression \"{}\" never fires", cron));
    return utc_text(*next);
}

// Only references are kept, so the store, the run manager and the hub must outlive the scheduler.
// No thread runs before `start`.
Scheduler::Scheduler(
    Store& store, RunManager& runs, WorkspaceEventHub& workspace_events, std::chrono::milliseconds clock_offset)
    : m_store(store)
    , m_runs(runs)
    , m_workspace_events(workspace_events)
    , m_clock_offset(clock_offset)
{
}

Scheduler::~Scheduler() { shut_down(); }

void Scheduler::start()
{
    // Must not run twice: assigning to a thread that is still joinable terminates the program.
    m_thread = std::thread([this] { loop(); });
}

void Scheduler::shut_down()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so that the thread cannot miss it between testing the flags and going
        // to sleep. It is never cleared.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Waits for a pass in progress to finish. The test makes a second call harmless, as when the
    // destructor follows an explicit shutdown, and covers a scheduler that was never started.
    if (m_thread.joinable())
        m_thread.join();
}

void Scheduler::wake()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag keeps a wake that arrives during a pass: the next wait sees it and returns at
        // once.
        m_woken = true;
    }
    m_wake.notify_all();
}

std::chrono::sys_seconds Scheduler::now() const
{
    // Rounds down, so a task is not seen as due before its second has come: 12:00:59.900 counts as
    // 12:00:59.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + m_clock_offset);
}

void Scheduler::loop()
{
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, POLL_INTERVAL, [this] { return m_stopping || m_woken; });
            if (m_stopping)
                return;
            // Cleared before the pass, so that a change made while the pass runs brings another
            // one. The lock is released first, so `wake` does not wait for the pass.
            m_woken = false;
        }
        // An exception leaving the thread's function would end the whole program. Here it costs
        // one pass, and the next poll tries again.
        try {
            start_due_tasks();
        } catch (std::exception const& failure) {
            log_line(fmt::format("Starting the due tasks failed: {}", failure.what()));
        }
    }
}

void Scheduler::start_due_tasks()
{
    auto due = m_store.with([&](Database& db) { return due_scheduled_tasks(db, utc_text(now())); });
    if (!due) {
        log_line(fmt::format("Scheduled tasks cannot be read: {}", due.error()));
        return;
    }
    for (auto& task : *due) {
        auto due_at = parse_utc_text(task.next_run_at);
        // With a due time of 12:00:00, 12:02:00 still starts the task and 12:02:01 marks it
        // missed. A task that catches up goes on to `fire`, as does one whose due time cannot be
        // parsed.
        if (due_at && !task.catch_up && now() - *due_at > MISSED_AFTER) {
            auto marked = m_store.with([&](Database& db) -> Result<void> {
                auto next = next_run_text(task.cron, task.timezone, now());
                task.last_status = next ? "missed" : "error";
                task.last_error = next ? std::nullopt : std::optional(next.error());
                task.enabled = next.has_value();
                // When no next time is found the old one stays, which does no harm as the task is
                // switched off in the same save.
                task.next_run_at = next.value_or(task.next_run_at);
                return save_scheduled_task(db, task);
            });
            if (!marked)
                log_line(fmt::format("Scheduled task {} cannot be marked missed: {}", task.id, marked.error()));
            continue;
        }
        if (auto fired = fire(task, true); !fired)
            log_line(fmt::format("Scheduled task {} did not start: {}", task.id, fired.error().text()));
    }
}

Reply<std::string> Scheduler::run_now(std::string const& task_id)
{
    auto task = QM_TRY(m_store.with([&](Database& db) { return existing_scheduled_task(db, task_id); }));
    // Without `advance` the task's next time stays as it was, but its last run and status are
    // still updated.
    return fire(task, false);
}

Reply<std::string> Scheduler::fire(ScheduledTask task, bool advance)
{
    // NB: whether a run of the task waits and the start of a new one are one step.
    std::lock_guard firing(m_fire_mutex);
    auto started_at = utc_text(now());
    // The next time is settled first: a task whose next time cannot be found is switched off
    // rather than found due again and again.
    std::optional<std::string> next_run_at;
    if (advance) {
        // Counted from now, not from the time that was due, so several missed times lead to one
        // run: an hourly task due at 10:00 and started at 14:10 is next due at 15:00.
        auto next = next_run_text(task.cron, task.timezone, now());
        if (!next) {
            QM_TRY(m_store.with([&](Database& db) {
                task.enabled = false;
                task.last_status = "error";
                task.last_error = next.error();
                task.updated_at = started_at;
                return save_scheduled_task(db, task);
            }));
            return fail(422, next.error());
        }
        next_run_at = *next;
    }
    auto unavailable = QM_TRY(m_store.with([&](Database& db) { return unavailable_because(db, task); }));
    // A skipped run takes the form of a failed submission, so both are recorded by the same code
    // below.
    Reply<Json> submitted = unavailable ? Reply<Json>(fail(409, *unavailable))
                                        : m_runs.submit({ .conversation_id = task.conversation_id,
                                            .content = task.prompt,
                                            .capability_refs = task.capability_refs });

    std::optional<std::string> run_id;
    if (submitted)
        run_id = (*submitted)["run"]["id"].get<std::string>();
    QM_TRY(m_store.with([&](Database& db) -> Result<void> {
        // The task may have changed or gone while its run was being started.
        auto current = QM_TRY(find_scheduled_task(db, task.id));
        if (!current)
            return {};
        auto transaction = QM_TRY(Transaction::begin(db));
        if (run_id) {
            QM_TRY(record_scheduled_run(db, current->id, *run_id, started_at));
            current->last_run_at = started_at;
            current->last_run_id = run_id;
            current->last_status = "started";
            current->last_error = std::nullopt;
        } else {
            // The next time moves on after a skip or a failed submission too, so the task waits
            // for its next turn and is not tried again at every poll.
            current->last_status = unavailable ? "skipped" : "error";
            current->last_error = submitted.error().text();
        }
        // If the cron or zone was edited meanwhile, the time worked out above belongs to the old
        // schedule, so the stored one is kept.
        if (next_run_at && current->cron == task.cron && current->timezone == task.timezone)
            current->next_run_at = *next_run_at;
        current->updated_at = started_at;
        QM_TRY(save_scheduled_task(db, *current));
        return transaction.commit();
    }));
    // Returned only now, so that the task already shows why its run did not start.
    if (!submitted)
        return std::unexpected(submitted.error());
    // Published after the save, so a listener that reads the task on this event finds the run
    // recorded.
    m_workspace_events.publish({ { "kind", "schedule.started" }, { "project_id", task.project_id },
        { "conversation_id", task.conversation_id }, { "schedule_id", task.id }, { "run_id", *run_id } });
    return *run_id;
}

}

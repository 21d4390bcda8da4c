/*
 * Keeps scheduled tasks and the links from a task to the runs it started. Task reads go through
 * `tasks_where`, which adds a clause to one column list, and `first` narrows the result to at most
 * one task. `insert_scheduled_task` is the checked way to create a task: it tests the project and
 * conversation inside a transaction and then stores through `save_scheduled_task`, which makes no
 * such checks. A link holds only ids and a start time, so the status of a linked run is read by
 * joining `runs`.
 */
#include "store/schedule_store.h"

#include "common/json.h"
#include "common/json_parse.h"
#include "store/lookups.h"
#include "store/model_profile_store.h"

namespace qm {

namespace {

    // `read_task` depends on this order, with indexes 0 to 16.
    constexpr std::string_view SCHEDULE_COLUMNS
        = "SELECT id, project_id, conversation_id, name, prompt, cron, timezone, enabled, catch_up, capability_refs, "
          "next_run_at, "
          "last_run_at, last_run_id, last_status, last_error, created_at, updated_at FROM scheduled_tasks ";

    // Index 9 is missing from the initializer because `capability_refs` is a JSON array in text
    // form and is unpacked afterwards.
    ScheduledTask read_task(Statement const& row)
    {
        ScheduledTask task { .id = row.text(0),
            .project_id = row.text(1),
            .conversation_id = row.text(2),
            .name = row.text(3),
            .prompt = row.text(4),
            .cron = row.text(5),
            .timezone = row.text(6),
            .enabled = row.boolean(7),
            .catch_up = row.boolean(8),
            .next_run_at = row.text(10),
            .last_run_at = row.optional_text(11),
            .last_run_id = row.optional_text(12),
            .last_status = row.optional_text(13),
            .last_error = row.optional_text(14),
            .created_at = row.text(15),
            .updated_at = row.text(16) };
        // Text that does not parse, or is not an array, leaves the list empty, and entries that
        // are not strings are skipped: `["a", 3, "b"]` gives a and b. Saving the task again stores
        // the reduced list.
        auto refs = parse_json(row.text(9), STORED_JSON_LIMITS).value_or(Json());
        if (refs.is_array()) {
            for (auto const& ref : refs) {
                if (ref.is_string())
                    task.capability_refs.push_back(ref.get<std::string>());
            }
        }
        return task;
    }

    // `where` becomes part of the SQL, so it has to be fixed text; variable data goes in `value`,
    // which fills the clause's single `?`. The clause may also be just an ORDER BY, with no value.
    Result<std::vector<ScheduledTask>> tasks_where(
        Database& db, std::string_view where, std::optional<std::string_view> value = std::nullopt)
    {
        auto statement = QM_TRY(db.prepare(std::string(SCHEDULE_COLUMNS) + std::string(where)));
        if (value)
            statement.bind(*value);
        std::vector<ScheduledTask> tasks;
        while (QM_TRY(statement.step()))
            tasks.push_back(read_task(statement));
        return tasks;
    }

    // Takes the whole result so that a `tasks_where` call can be passed straight in; its error is
    // handed on, and an empty list becomes an empty optional.
    Result<std::optional<ScheduledTask>> first(Result<std::vector<ScheduledTask>> tasks)
    {
        auto list = QM_TRY(std::move(tasks));
        return list.empty() ? std::nullopt : std::optional(std::move(list.front()));
    }

}

// `rowid` settles the order of tasks with the same creation time.
Result<std::vector<ScheduledTask>> list_scheduled_tasks(Database& db)
{
    return tasks_where(db, "ORDER BY created_at, rowid");
}

Result<std::optional<ScheduledTask>> find_scheduled_task(Database& db, std::string_view id)
{
    return first(tasks_where(db, "WHERE id = ?", id));
}

Result<std::optional<ScheduledTask>> find_task_of_conversation(Database& db, std::string_view conversation_id)
{
    return first(tasks_where(db, "WHERE conversation_id = ?", conversation_id));
}

// Times are compared as text, so `now` must have the same zero-padded form as the stored values:
// "09:00" sorts before "10:00", but "9:00" would not. A task stays due until it is saved with a
// later `next_run_at` or disabled.
Result<std::vector<ScheduledTask>> due_scheduled_tasks(Database& db, std::string const& now)
{
    return tasks_where(db, "WHERE enabled = 1 AND next_run_at <= ? ORDER BY next_run_at", now);
}

// When the id exists, `project_id`, `conversation_id` and `created_at` keep their stored values
// even if `task` holds others, so a task cannot be moved to another conversation this way.
Result<void> save_scheduled_task(Database& db, ScheduledTask const& task)
{
    return db.execute(
        "INSERT INTO scheduled_tasks (id, project_id, conversation_id, name, prompt, cron, timezone, enabled, "
        "catch_up, capability_refs, "
        "next_run_at, last_run_at, last_run_id, last_status, last_error, created_at, updated_at) VALUES (?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (id) DO UPDATE SET name = excluded.name, prompt = excluded.prompt, cron = excluded.cron, timezone "
        "= excluded.timezone, "
        "enabled = excluded.enabled, catch_up = excluded.catch_up, capability_refs = excluded.capability_refs, "
        "next_run_at = excluded.next_run_at, "
        "last_run_at = excluded.last_run_at, last_run_id = excluded.last_run_id, last_status = excluded.last_status, "
        "last_error = excluded.last_error, updated_at = excluded.updated_at",
        task.id, task.project_id, task.conversation_id, task.name, task.prompt, task.cron, task.timezone, task.enabled,
        task.catch_up, Json(task.capability_refs).dump(), task.next_run_at, task.last_run_at, task.last_run_id,
        task.last_status, task.last_error, task.created_at, task.updated_at);
}

Result<void> delete_scheduled_task(Database& db, std::string_view id)
{
    return db.execute("DELETE FROM scheduled_tasks WHERE id = ?", id);
}

// The queries below join `runs`, so a link shows up in them only when the run's own row exists
// too.
Result<void> record_scheduled_run(
    Database& db, std::string_view task_id, std::string_view run_id, std::string const& started_at)
{
    return db.execute(
        "INSERT INTO scheduled_task_runs (task_id, run_id, started_at) VALUES (?, ?, ?)", task_id, run_id, started_at);
}

// Only `queued` counts; a task whose run has already begun gives false.
Result<bool> has_queued_scheduled_run(Database& db, std::string_view task_id)
{
    auto statement = QM_TRY(db.prepare("SELECT 1 FROM scheduled_task_runs JOIN runs ON runs.id = "
                                       "scheduled_task_runs.run_id WHERE scheduled_task_runs.task_id = ? AND "
                                       "runs.status = 'queued' LIMIT 1"));
    statement.bind(task_id);
    return statement.step();
}

// Ordered by the link's start time because the run's own `started_at` may be absent, as the
// optional field in the result allows; the run's creation time settles ties.
Result<std::vector<ScheduledTaskRun>> list_scheduled_runs(Database& db, std::string_view task_id, std::int64_t limit)
{
    auto statement = QM_TRY(db.prepare(
        "SELECT runs.id, runs.status, runs.started_at, runs.finished_at, runs.error_code, runs.error_message "
        "FROM scheduled_task_runs JOIN runs ON runs.id = scheduled_task_runs.run_id WHERE scheduled_task_runs.task_id "
        "= ? "
        "ORDER BY scheduled_task_runs.started_at DESC, runs.created_at DESC LIMIT ?"));
    statement.bind(task_id).bind(limit);
    std::vector<ScheduledTaskRun> runs;
    while (QM_TRY(statement.step()))
        runs.push_back({ .run_id = statement.text(0),
            .status = statement.text(1),
            .started_at = statement.optional_text(2),
            .finished_at = statement.optional_text(3),
            .error_code = statement.optional_text(4),
            .error_message = statement.optional_text(5) });
    return runs;
}

// Any `conversation_id` already in `task` is overwritten, and the returned copy carries the one
// actually used. A refusal returns before the commit is reached.
DomainResult<ScheduledTask> insert_scheduled_task(
    Database& db, ScheduledTask task, std::optional<std::string> const& conversation_id)
{
    // Begun before the checks so that they and the writes belong to one transaction.
    auto transaction = QM_TRY(Transaction::begin(db));
    auto project = QM_TRY(existing_project(db, task.project_id));
    if (project.archived || project.removed)
        return conflict("Restore the project before scheduling tasks in it");
    if (conversation_id) {
        auto conversation = QM_TRY(existing_conversation(db, *conversation_id));
        if (conversation.project_id != project.id)
            return invalid_field({ "conversation_id" }, "The conversation belongs to another project");
        if (conversation.lifecycle_state != "active")
            return conflict("Restore the conversation before scheduling a task in it");
        // Keeps to one task per conversation, which `find_task_of_conversation` relies on when it
        // returns a single task.
        if (QM_TRY(find_task_of_conversation(db, conversation.id)))
            return conflict("This conversation already has a scheduled task");
        task.conversation_id = conversation.id;
    } else {
        // The new conversation is inserted in the same transaction as the task, so it is not
        // committed if saving the task fails.
        auto fields = QM_TRY(with_default_model(db, { .project_id = project.id, .title = task.name }));
        task.conversation_id = QM_TRY(insert_conversation(db, fields)).id;
    }
    QM_TRY(save_scheduled_task(db, task));
    QM_TRY(transaction.commit());
    return task;
}

}

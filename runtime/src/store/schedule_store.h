#pragma once

#include "base/domain_error.h"
#include "store/database.h"

#include <optional>
#include <string>
#include <vector>

namespace qm {

struct ScheduledTask {
    std::string id;
    std::string project_id;
    std::string conversation_id;
    std::string name;
    std::string prompt;
    std::string cron;
    std::string timezone;
    bool enabled { true };
    bool catch_up {};
    std::vector<std::string> capability_refs;
    std::string next_run_at;
    std::optional<std::string> last_run_at;
    std::optional<std::string> last_run_id;
    std::optional<std::string> last_status;
    std::optional<std::string> last_error;
    std::string created_at;
    std::string updated_at;
};

/// One run a task started, with the run's state as it stands.
struct ScheduledTaskRun {
    std::string run_id;
    std::string status;
    std::optional<std::string> started_at;
    std::optional<std::string> finished_at;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;
};

/// Tasks in the order they were created.
Result<std::vector<ScheduledTask>> list_scheduled_tasks(Database&);
Result<std::optional<ScheduledTask>> find_scheduled_task(Database&, std::string_view id);
Result<std::optional<ScheduledTask>> find_task_of_conversation(Database&, std::string_view conversation_id);
/// Enabled tasks whose next run is at or before `now` (a UTC text), earliest first.
Result<std::vector<ScheduledTask>> due_scheduled_tasks(Database&, std::string const& now);
/// Inserts the task or replaces the stored one of its id.
Result<void> save_scheduled_task(Database&, ScheduledTask const&);
/// Stores a new task in the conversation `conversation_id`, which must be an active one of the
/// task's project without a task of its own, or, without one, in a new conversation named after
/// the task; answers the task with its conversation. Refused when the project or the
/// conversation is gone (not found) or archived (a conflict), or the conversation already has a task (a
/// conflict).
DomainResult<ScheduledTask> insert_scheduled_task(
    Database&, ScheduledTask task, std::optional<std::string> const& conversation_id);
Result<void> delete_scheduled_task(Database&, std::string_view id);
Result<void> record_scheduled_run(
    Database&, std::string_view task_id, std::string_view run_id, std::string const& started_at);
/// Whether a run the task started waits in its conversation's queue.
Result<bool> has_queued_scheduled_run(Database&, std::string_view task_id);
/// The task's most recent runs, newest first.
Result<std::vector<ScheduledTaskRun>> list_scheduled_runs(Database&, std::string_view task_id, std::int64_t limit);

}

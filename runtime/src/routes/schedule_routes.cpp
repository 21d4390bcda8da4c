/*
 * Lets a client list, preview, create, change, delete and start scheduled tasks and read their
 * past runs. A full write passes through apply_definition, which checks the body and computes the
 * next run before anything is stored. Replies that describe a task come from task_record, which
 * joins the stored row with its runs, conversation and project. Create and change wake the
 * scheduler once the store call has succeeded; change and delete then publish a workspace event,
 * while create publishes one when it made a conversation.
 */
#include "routes/routes.h"

#include "agent/run_manager.h"
#include "base/random.h"
#include "common/json_parse.h"
#include "routes/body_fields.h"
#include "schedule/cron.h"
#include "schedule/scheduler.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/model_profile_store.h"
#include "store/run_store.h"
#include "store/schedule_store.h"
#include "store/store.h"
#include "streams/workspace_event_hub.h"

#include <fmt/format.h>
#include <httplib.h>

namespace qm {

namespace {

    constexpr std::size_t PREVIEW_RUNS = 3;
    // This is the largest accepted `limit` and also the window for counting failures, so
    // `consecutive_failures` never exceeds 100.
    constexpr std::int64_t MAX_RUNS_LISTED = 100;

    // What the last run says of the task: still going, waiting for a decision, done or failed.
    Json outcome_of(std::optional<std::string> const& last_status, std::optional<Run> const& last_run)
    {
        if (last_run) {
            // Tested before the active check, so that a waiting run gets its own outcome even if
            // that check counts it as active.
            if (last_run->status == "waiting_approval")
                return "needs_approval";
            if (is_active_run_status(last_run->status))
                return "running";
            // Any status that is neither active nor "succeeded" is reported as failed.
            return last_run->status == "succeeded" ? "ok" : "failed";
        }
        // With no run to look at, the task's own status decides: "error" gives "failed", and
        // anything else, including no status, gives null.
        return last_status == "error" ? Json("failed") : Json();
    }

    // Builds the JSON view of a task within the caller's store access. Lookup errors end it, but a
    // missing run, conversation or project merely changes the values derived from it. `now` is the
    // moment from which the upcoming times are computed.
    Result<Json> task_record(Database& db, ScheduledTask const& task, std::chrono::sys_seconds now)
    {
        // The task may name a run that is not found; then `last_run` stays empty and outcome_of
        // falls back to `last_status`.
        std::optional<Run> last_run = task.last_run_id ? QM_TRY(find_run(db, *task.last_run_id)) : std::nullopt;
        std::int64_t failures = 0;
        for (auto const& run : QM_TRY(list_scheduled_runs(db, task.id, MAX_RUNS_LISTED))) {
            // The count runs from the head of the list to the first run that succeeded or is
            // active. Failed, failed, succeeded, failed gives 2; running, failed, failed gives 0.
            if (run.status == "succeeded" || is_active_run_status(run.status))
                break;
            ++failures;
        }
        auto conversation = QM_TRY(find_conversation(db, task.conversation_id));
        auto project = QM_TRY(find_project(db, task.project_id));
        // A missing conversation or project makes this false rather than failing the record.
        bool chat_active = conversation && conversation->lifecycle_state == "active" && project && !project->archived
            && !project->removed;

        Json next_runs = Json::array();
        auto expression = parse_cron(task.cron);
        auto zone = find_time_zone(task.timezone);
        // A stored cron or zone that does not parse leaves `next_runs` empty, so that one such
        // task does not make the whole list fail.
        if (expression && zone) {
            for (auto moment : next_cron_times(*expression, *zone, now, PREVIEW_RUNS))
                next_runs.push_back(utc_text(moment));
        }
        return Json {
            { "id", task.id },
            { "project_id", task.project_id },
            { "conversation_id", task.conversation_id },
            { "name", task.name },
            { "prompt", task.prompt },
            { "cron", task.cron },
            { "timezone", task.timezone },
            { "enabled", task.enabled },
            { "catch_up", task.catch_up },
            { "capability_refs", task.capability_refs },
            { "next_run_at", task.next_run_at },
            { "next_runs", std::move(next_runs) },
            { "last_run_at", optional_json(task.last_run_at) },
            { "last_run_id", optional_json(task.last_run_id) },
            { "last_status", optional_json(task.last_status) },
            { "last_error", optional_json(task.last_error) },
            { "outcome", outcome_of(task.last_status, last_run) },
            { "consecutive_failures", failures },
            { "chat_active", chat_active },
            { "created_at", task.created_at },
            { "updated_at", task.updated_at },
        };
    }

    // The definition members of a full write, checked; the cron and zone must give a next run.
    Reply<void> apply_definition(Json const& body, ScheduledTask& task, std::chrono::sys_seconds now)
    {
        // The task is filled in place, so an error further down leaves it partly changed. Callers
        // must drop it then, as both do by returning through QM_TRY before they save.
        task.name = trimmed(QM_TRY(required_string(body, "name", MAX_NAME_BYTES)));
        if (task.name.empty())
            return fail_field({ "body", "name" }, "Give the task a name");
        task.prompt = QM_TRY(required_string(body, "prompt", MAX_MESSAGE_BYTES));
        // Trimming serves only this check: a prompt of blanks is refused, but an accepted one
        // keeps its outer spaces and line breaks.
        if (trimmed(task.prompt).empty())
            return fail_field({ "body", "prompt" }, "Give the task a prompt");
        task.cron = trimmed(QM_TRY(required_string(body, "cron")));
        task.timezone = trimmed(QM_TRY(required_string(body, "timezone")));
        task.catch_up = QM_TRY(required_bool(body, "catch_up"));
        task.capability_refs = QM_TRY(optional_string_list(body, "capability_refs", MAX_CAPABILITY_REFS));
        // The zone is tested on its own first, so that a bad zone is blamed on `timezone` and a
        // failure of next_run_text below on `cron`.
        if (auto zone = find_time_zone(task.timezone); !zone)
            return fail_field({ "body", "timezone" }, zone.error());
        auto next = next_run_text(task.cron, task.timezone, now);
        if (!next)
            return fail_field({ "body", "cron" }, next.error());
        // Each full write sets the next run anew from `now`, even if cron and zone are unchanged.
        task.next_run_at = *next;
        return {};
    }

    // Every view of a task (its dialog, the Schedules page, the conversation markers) learns of a change,
    // also of one made by another client.
    void announce(WorkspaceEventHub& events, std::string_view kind, ScheduledTask const& task)
    {
        events.publish({ { "kind", kind }, { "project_id", task.project_id },
            { "conversation_id", task.conversation_id }, { "schedule_id", task.id } });
    }

}

void register_schedule_routes(Router& api, Services& services)
{
    // The handlers capture these references by reference, which binds them to the objects in
    // Services and not to this function's frame, so they stay valid after it returns.
    Store& store = services.store;
    Scheduler& scheduler = services.scheduler;
    WorkspaceEventHub& events = services.workspace_events;

    api.add("GET", "/schedules", [&store, &scheduler](RouteRequest const&) -> Reply<Json> {
        return store.with([&](Database& db) -> Reply<Json> {
            Json list = Json::array();
            // An error in one task's record ends the whole reply; no partial list is sent.
            for (auto const& task : QM_TRY(list_scheduled_tasks(db)))
                list.push_back(QM_TRY(task_record(db, task, scheduler.now())));
            return Json { { "schedules", std::move(list) } };
        });
    });

    api.add("GET", "/schedules/preview", [&scheduler](RouteRequest const& request) -> Reply<Json> {
        auto expression = parse_cron(QM_TRY(required_query(request.http, "cron")));
        if (!expression)
            return fail(422, expression.error());
        // UTC applies only when the parameter is absent; an empty `timezone` is looked up as it
        // is.
        auto zone
            = find_time_zone(request.http.has_param("timezone") ? request.http.get_param_value("timezone") : "UTC");
        if (!zone)
            return fail(422, zone.error());
        Json next_runs = Json::array();
        for (auto moment : next_cron_times(*expression, *zone, scheduler.now(), PREVIEW_RUNS))
            next_runs.push_back(utc_text(moment));
        // An expression can be well formed and still match no date, such as 0 0 30 2 * for 30
        // February.
        if (next_runs.empty())
            return fail(422, "This cron expression never fires");
        return Json { { "next_runs", std::move(next_runs) } };
    });

    api.add("POST", "/schedules", [&services, &store, &scheduler](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto project_id = QM_TRY(required_string(body, "project_id"));
        auto conversation_id = QM_TRY(optional_string(body, "conversation_id"));
        ScheduledTask task { .id = random_uuid(), .project_id = project_id };
        // Checked before the store is entered, so an invalid body writes nothing. The body's
        // `enabled` is not read here; a new task keeps the default of the struct.
        QM_TRY(apply_definition(body, task, scheduler.now()));
        bool new_conversation = !conversation_id;
        task.created_at = task.updated_at = utc_text(scheduler.now());
        auto record = QM_TRY(store.with([&](Database& db) -> Reply<Json> {
            // The returned task replaces the local one because the insert settles its
            // conversation. The event below needs that id, which the request may not have given.
            task = QM_TRY(insert_scheduled_task(db, task, conversation_id));
            return QM_TRY(task_record(db, task, scheduler.now()));
        }));
        // The page did not make the new conversation itself: its lists must learn of it.
        if (new_conversation)
            services.workspace_events.publish({ { "kind", "workspace.conversation.updated" },
                { "project_id", task.project_id }, { "conversation_id", task.conversation_id } });
        // Woken after the insert, so that the scheduler can find the new task when it looks.
        scheduler.wake();
        return record;
    });

    api.add("PATCH", "/schedules/{task_id}", [&store, &scheduler, &events](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        // Carries the saved task out of the store callback, since the announcement follows outside
        // it.
        ScheduledTask changed;
        auto record = QM_TRY(store.with([&](Database& db) -> Reply<Json> {
            auto task = QM_TRY(existing_scheduled_task(db, request.param("task_id")));
            // A body with `enabled` alone is a switch and leaves the definition as it is. Any
            // other body must be a full definition: {"name": "x"} fails for lack of a prompt.
            if (body.size() == 1 && body.contains("enabled")) {
                // Switching off leaves `next_run_at` at its old value; it is replaced when the
                // task is switched on again.
                task.enabled = QM_TRY(required_bool(body, "enabled"));
                // A task switched back on runs next at its next time from now, not at a missed one.
                if (task.enabled)
                    task.next_run_at = QM_TRY(next_run_text(task.cron, task.timezone, scheduler.now()));
            } else {
                // `project_id` and `conversation_id` are not in the list, so a change cannot move
                // a task elsewhere.
                QM_TRY(only_members(
                    body, { "name", "cron", "prompt", "timezone", "catch_up", "capability_refs", "enabled" }));
                QM_TRY(apply_definition(body, task, scheduler.now()));
                // When `enabled` is left out, the stored state stays.
                task.enabled = QM_TRY(optional_bool(body, "enabled")).value_or(task.enabled);
            }
            task.updated_at = utc_text(scheduler.now());
            QM_TRY(save_scheduled_task(db, task));
            changed = task;
            return QM_TRY(task_record(db, task, scheduler.now()));
        }));
        // Reached only after a successful save, so a failed change neither wakes the scheduler nor
        // sends an event.
        scheduler.wake();
        announce(events, "schedule.updated", changed);
        return record;
    });

    api.add("DELETE", "/schedules/{task_id}", [&store, &events](RouteRequest const& request) -> Reply<Json> {
        // The row is read before it is deleted because the event needs its project and
        // conversation ids.
        auto task = QM_TRY(store.with([&](Database& db) -> Reply<ScheduledTask> {
            auto task = QM_TRY(existing_scheduled_task(db, request.param("task_id")));
            QM_TRY(delete_scheduled_task(db, task.id));
            return task;
        }));
        announce(events, "schedule.deleted", task);
        return Json { { "deleted", true } };
    });

    api.add("POST", "/schedules/{task_id}/run", [&scheduler](RouteRequest const& request) -> Reply<Json> {
        auto run_id = QM_TRY(scheduler.run_now(request.param("task_id")));
        return Json { { "run_id", run_id } };
    });

    api.add("GET", "/schedules/{task_id}/runs", [&store](RouteRequest const& request) -> Reply<Json> {
        std::int64_t limit = 10;
        if (request.http.has_param("limit")) {
            auto text = request.http.get_param_value("limit");
            auto parsed = parse_json(text).value_or(Json());
            // Reading the text as JSON makes "abc" null and "10.0" a float, both refused here, as
            // are 0 and 101. Integers too large for the signed type turn negative on conversion
            // and fail the lower bound.
            if (!parsed.is_number_integer() || parsed.get<std::int64_t>() < 1
                || parsed.get<std::int64_t>() > MAX_RUNS_LISTED)
                return fail_field(
                    { "query", "limit" }, fmt::format("Must be a whole number from 1 to {}", MAX_RUNS_LISTED));
            limit = parsed.get<std::int64_t>();
        }
        return store.with([&](Database& db) -> Reply<Json> {
            // Tells an unknown task, which is an error, from one without runs, which gives an
            // empty list.
            auto task = QM_TRY(existing_scheduled_task(db, request.param("task_id")));
            Json runs = Json::array();
            for (auto const& run : QM_TRY(list_scheduled_runs(db, task.id, limit)))
                runs.push_back({ { "id", run.run_id }, { "status", run.status },
                    { "started_at", optional_json(run.started_at) }, { "finished_at", optional_json(run.finished_at) },
                    { "error_code", optional_json(run.error_code) },
                    { "error_message", optional_json(run.error_message) } });
            return Json { { "runs", std::move(runs) } };
        });
    });
}

}

/*
 * Reads and writes runs, their events and their approvals as database rows. A read prepares a
 * statement, binds any parameters and steps it, and a row becomes a record by column position, so
 * the column constants and the readers below depend on each other's order. Nothing here opens a
 * transaction, so a caller that needs several of these calls to hold together has to open one
 * around them. JSON columns are kept as text and parsed again on reading, where unusable text
 * becomes null or an empty object instead of failing the read.
 */
#include "store/run_store.h"

#include "base/json_text.h"
#include "base/time_stamps.h"
#include "common/json_parse.h"

namespace qm {

namespace {

    // `read_run` reads these columns by index, 0 to 12, so a column added or moved here needs the
    // same change there. The trailing space lets callers append their clause directly.
    constexpr std::string_view RUN_COLUMNS
        = "SELECT id, conversation_id, sequence, trigger_message_id, status, agent_mode, error_code, error_message, "
          "capability_summary, side_effect_event_count, created_at, started_at, finished_at FROM runs ";
    // Spliced into the queries as SQL text. `is_active_run_status` is documented with the same
    // five names, and a status added in only one place would make the queries and that check
    // disagree.
    constexpr std::string_view ACTIVE_STATUSES = "('queued', 'resolving', 'running', 'waiting_approval', 'resuming')";
    // The `a` alias is needed because `list_conversation_approvals` joins `runs`, which has `id`
    // and `status` columns too.
    constexpr std::string_view APPROVAL_COLUMNS = "SELECT a.id, a.run_id, a.status, a.action_kind, a.action_payload, "
                                                  "a.requested_at, a.decision, a.decided_at FROM approvals a ";

    // A missing value and text that does not parse within the limits both give JSON null, so one
    // bad column does not make the whole row unreadable; the caller cannot tell the two cases
    // apart.
    Json parse_stored_json(std::optional<std::string> const& text)
    {
        if (!text)
            return nullptr;
        return parse_json(*text, STORED_JSON_LIMITS).value_or(Json(nullptr));
    }

    Run read_run(Statement const& row)
    {
        return {
            .id = row.text(0),
            .conversation_id = row.text(1),
            .sequence = row.integer(2),
            .trigger_message_id = row.text(3),
            .status = row.text(4),
            .agent_mode = row.optional_text(5),
            .error_code = row.optional_text(6),
            .error_message = row.optional_text(7),
            .capability_summary = parse_stored_json(row.optional_text(8)),
            .side_effect_event_count = row.integer(9),
            .created_at = row.text(10),
            .started_at = row.optional_text(11),
            .finished_at = row.optional_text(12),
        };
    }

    Approval read_approval(Statement const& row)
    {
        // A payload that is not an object is replaced by an empty one, so users of the record can
        // look up members without checking: stored `[1]` or `null` both read as `{}`.
        auto payload = parse_stored_json(row.text(4));
        return {
            .id = row.text(0),
            .run_id = row.text(1),
            .status = row.text(2),
            .action_kind = row.text(3),
            .action_payload = payload.is_object() ? payload : Json::object(),
            .requested_at = row.text(5),
            .decision = row.optional_text(6),
            .decided_at = row.optional_text(7),
        };
    }

    // Null gives no value rather than the text `null`; `parse_stored_json` turns the missing value
    // back into JSON null, so the two mirror each other.
    std::optional<std::string> stored_json(Json const& value)
    {
        if (value.is_null())
            return std::nullopt;
        return value.dump();
    }

    // Expects a statement whose parameters are already bound. A failing step returns its error and
    // drops the runs read so far.
    Result<std::vector<Run>> read_runs(Statement& statement)
    {
        std::vector<Run> runs;
        while (QM_TRY(statement.step()))
            runs.push_back(read_run(statement));
        return runs;
    }

}

// Hands out the stored counter and moves it on by one: with 4 stored, the caller gets 4 and the
// row then holds 5. The read and the update are separate statements, so a transaction around them
// and `insert_run` keeps the number and its run together.
Result<std::int64_t> take_run_sequence(Database& db, std::string_view conversation_id)
{
    auto statement = QM_TRY(db.prepare("SELECT next_run_sequence FROM conversations WHERE id = ?"));
    statement.bind(conversation_id);
    if (!QM_TRY(statement.step()))
        return error("The conversation no longer exists");
    auto sequence = statement.integer(0);
    QM_TRY(db.execute("UPDATE conversations SET next_run_sequence = ? WHERE id = ?", sequence + 1, conversation_id));
    return sequence;
}

// Stores `run.sequence` as given; the number has to be taken with `take_run_sequence` first. The
// values must follow the column list's order.
Result<void> insert_run(Database& db, Run const& run)
{
    return db.execute("INSERT INTO runs (id, conversation_id, sequence, trigger_message_id, status, agent_mode, "
                      "error_code, error_message, "
                      "capability_summary, side_effect_event_count, created_at, started_at, finished_at) VALUES (?, ?, "
                      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        run.id, run.conversation_id, run.sequence, run.trigger_message_id, run.status, run.agent_mode, run.error_code,
        run.error_message, stored_json(run.capability_summary), run.side_effect_event_count, run.created_at,
        run.started_at, run.finished_at);
}

// An unknown id is a success holding an empty optional, so callers check the result and then the
// optional.
Result<std::optional<Run>> find_run(Database& db, std::string_view id)
{
    auto statement = QM_TRY(db.prepare(std::string(RUN_COLUMNS) + "WHERE id = ?"));
    statement.bind(id);
    if (!QM_TRY(statement.step()))
        return std::optional<Run>();
    return std::optional(read_run(statement));
}

Result<std::vector<Run>> list_runs(Database& db, std::string_view conversation_id)
{
    auto statement = QM_TRY(db.prepare(std::string(RUN_COLUMNS) + "WHERE conversation_id = ? ORDER BY sequence DESC"));
    statement.bind(conversation_id);
    return read_runs(statement);
}

// Sorted by time because `sequence` counts within one conversation: run 7 of one may be older than
// run 1 of another.
Result<std::vector<Run>> list_active_runs(Database& db)
{
    auto statement = QM_TRY(db.prepare(
        std::string(RUN_COLUMNS) + "WHERE status IN " + std::string(ACTIVE_STATUSES) + " ORDER BY created_at"));
    return read_runs(statement);
}

// The step's own result is the answer: true when a row was found. The selected 1 is never read.
Result<bool> has_active_run(Database& db, std::string_view conversation_id)
{
    auto statement = QM_TRY(db.prepare(
        "SELECT 1 FROM runs WHERE conversation_id = ? AND status IN " + std::string(ACTIVE_STATUSES) + " LIMIT 1"));
    statement.bind(conversation_id);
    return statement.step();
}

// A run row holds no project id, so the project is reached through the run's conversation.
Result<bool> project_has_active_run(Database& db, std::string_view project_id)
{
    auto statement = QM_TRY(db.prepare(
        "SELECT 1 FROM runs r JOIN conversations c ON c.id = r.conversation_id WHERE c.project_id = ? AND r.status IN "
        + std::string(ACTIVE_STATUSES) + " LIMIT 1"));
    statement.bind(project_id);
    return statement.step();
}

// The lowest sequence wins: with 3 and 5 queued, 3 is returned. The status is not changed here, so
// a second call gives the same run until `update_run` moves it on.
Result<std::optional<Run>> next_queued_run(Database& db, std::string_view conversation_id)
{
    auto statement = QM_TRY(db.prepare(
        std::string(RUN_COLUMNS) + "WHERE conversation_id = ? AND status = 'queued' ORDER BY sequence LIMIT 1"));
    statement.bind(conversation_id);
    if (!QM_TRY(statement.step()))
        return std::optional<Run>();
    return std::optional(read_run(statement));
}

// Identity, sequence, trigger message, agent mode and creation time are left out, so changes to
// them in `run` are not stored. The other fields are overwritten whole: an absent `error_code`
// clears the stored one.
Result<void> update_run(Database& db, Run const& run)
{
    return db.execute("UPDATE runs SET status = ?, error_code = ?, error_message = ?, capability_summary = ?, "
                      "side_effect_event_count = ?, "
                      "started_at = ?, finished_at = ? WHERE id = ?",
        run.status, run.error_code, run.error_message, stored_json(run.capability_summary), run.side_effect_event_count,
        run.started_at, run.finished_at, run.id);
}

// The caller numbers the events; there is no counter here as there is for runs.
Result<void> insert_run_event(Database& db, std::string_view run_id, RunEvent const& event)
{
    return db.execute("INSERT INTO run_events (run_id, sequence, kind, payload) VALUES (?, ?, ?, ?)", run_id,
        event.sequence, event.kind, json_text(event.payload));
}

Result<std::vector<RunEvent>> list_run_events(Database& db, std::string_view run_id)
{
    auto statement
        = QM_TRY(db.prepare("SELECT sequence, kind, payload FROM run_events WHERE run_id = ? ORDER BY sequence"));
    statement.bind(run_id);
    std::vector<RunEvent> events;
    while (QM_TRY(statement.step())) {
        auto payload = parse_stored_json(statement.text(2));
        events.push_back({ statement.integer(0), statement.text(1), payload.is_object() ? payload : Json::object() });
    }
    return events;
}

// The payload is dumped directly, not through `stored_json`, so a null payload is stored as the
// text `null` and reads back as an empty object.
Result<void> insert_approval(Database& db, Approval const& approval)
{
    return db.execute("INSERT INTO approvals (id, run_id, status, action_kind, action_payload, requested_at, decision, "
                      "decided_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        approval.id, approval.run_id, approval.status, approval.action_kind, approval.action_payload.dump(),
        approval.requested_at, approval.decision, approval.decided_at);
}

Result<std::optional<Approval>> find_approval(Database& db, std::string_view id)
{
    auto statement = QM_TRY(db.prepare(std::string(APPROVAL_COLUMNS) + "WHERE a.id = ?"));
    statement.bind(id);
    if (!QM_TRY(statement.step()))
        return std::optional<Approval>();
    return std::optional(read_approval(statement));
}

// Only the outcome is written; the action and its request time stay as first stored.
Result<void> update_approval(Database& db, Approval const& approval)
{
    return db.execute("UPDATE approvals SET status = ?, decision = ?, decided_at = ? WHERE id = ?", approval.status,
        approval.decision, approval.decided_at, approval.id);
}

Result<std::vector<Approval>> list_conversation_approvals(Database& db, std::string_view conversation_id)
{
    auto statement = QM_TRY(db.prepare(std::string(APPROVAL_COLUMNS)
        + "JOIN runs r ON r.id = a.run_id WHERE r.conversation_id = ? ORDER BY a.requested_at"));
    statement.bind(conversation_id);
    std::vector<Approval> approvals;
    while (QM_TRY(statement.step()))
        approvals.push_back(read_approval(statement));
    return approvals;
}

// The condition on `pending` leaves decided approvals alone and makes a repeated call change
// nothing. `decision` is not written, only the status and the time.
Result<void> close_pending_approvals(Database& db, std::string_view run_id)
{
    return db.execute(
        "UPDATE approvals SET status = 'rejected', decided_at = ? WHERE run_id = ? AND status = 'pending'", utc_now(),
        run_id);
}

}

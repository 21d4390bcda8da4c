/*
 * Brings a database's schema up to date by running the SQL scripts it has not yet had, in order,
 * with SQLite's user_version recording how far it has come. Most child tables are cleaned up by ON
 * DELETE CASCADE. The mcp_servers and extension_sources tables use triggers on projects instead:
 * their project_id is part of the primary key and also serves rows outside the project scope, so
 * it carries no foreign key. The im_binding_revisions table has neither, so a revision outlives
 * its conversation.
 */
#include "store/migrations.h"

#include <array>
#include <fmt/format.h>

namespace qm {

namespace {

    // Each entry moves the schema one version on and records that version itself. Append new
    // families' tables as new entries; never edit an entry that has shipped.
    constexpr std::array MIGRATIONS {
        R"sql(
CREATE TABLE projects (
    id TEXT PRIMARY KEY,
    canonical_path TEXT NOT NULL UNIQUE,
    display_name TEXT NOT NULL,
    trust_state TEXT NOT NULL,
    archived INTEGER NOT NULL DEFAULT 0,
    removed INTEGER NOT NULL DEFAULT 0,
    position INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE conversations (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    lifecycle_state TEXT NOT NULL,
    model_profile_id TEXT,
    model_id TEXT,
    position INTEGER NOT NULL,
    next_run_sequence INTEGER NOT NULL DEFAULT 1,
    compacted_message_count INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX conversations_by_project ON conversations(project_id, lifecycle_state, position);
CREATE TABLE messages (
    ordinal INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    state TEXT NOT NULL,
    run_id TEXT,
    created_at TEXT NOT NULL,
    completed_at TEXT
);
CREATE INDEX messages_by_conversation ON messages(conversation_id, ordinal);
CREATE TABLE attachments (
    ordinal INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    message_id TEXT REFERENCES messages(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    original_name TEXT NOT NULL,
    media_type TEXT NOT NULL,
    byte_size INTEGER NOT NULL,
    width INTEGER,
    height INTEGER,
    created_at TEXT NOT NULL
);
CREATE INDEX attachments_by_message ON attachments(message_id);
CREATE TABLE runs (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    sequence INTEGER NOT NULL,
    trigger_message_id TEXT NOT NULL,
    status TEXT NOT NULL,
    agent_mode TEXT,
    error_code TEXT,
    error_message TEXT,
    capability_summary TEXT,
    side_effect_event_count INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    started_at TEXT,
    finished_at TEXT,
    UNIQUE (conversation_id, sequence)
);
CREATE TABLE run_events (
    run_id TEXT NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    sequence INTEGER NOT NULL,
    kind TEXT NOT NULL,
    payload TEXT NOT NULL,
    PRIMARY KEY (run_id, sequence)
);
CREATE TABLE approvals (
    id TEXT PRIMARY KEY,
    run_id TEXT NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    status TEXT NOT NULL,
    action_kind TEXT NOT NULL,
    action_payload TEXT NOT NULL,
    requested_at TEXT NOT NULL,
    decision TEXT,
    decided_at TEXT
);
CREATE INDEX approvals_by_run ON approvals(run_id);
CREATE TABLE permission_policies (
    project_id TEXT UNIQUE REFERENCES projects(id) ON DELETE CASCADE,
    conversation_id TEXT UNIQUE REFERENCES conversations(id) ON DELETE CASCADE,
    execution_backend TEXT NOT NULL,
    filesystem_read TEXT NOT NULL,
    filesystem_write TEXT NOT NULL,
    execute TEXT NOT NULL,
    task TEXT,
    run_agent_script TEXT,
    CHECK ((project_id IS NULL) <> (conversation_id IS NULL))
);
PRAGMA user_version = 1;
)sql",
        R"sql(
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE model_profiles (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    provider TEXT NOT NULL,
    model TEXT NOT NULL,
    base_url TEXT NOT NULL,
    request_protocol TEXT NOT NULL,
    transport_mode TEXT NOT NULL,
    proxy_url TEXT NOT NULL,
    is_default INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE model_capabilities (
    profile_id TEXT NOT NULL REFERENCES model_profiles(id) ON DELETE CASCADE,
    model_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    context_window INTEGER,
    vision_state TEXT NOT NULL,
    source TEXT NOT NULL,
    vision_source TEXT NOT NULL,
    advertised_context_window INTEGER,
    advertised_vision_state TEXT,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (profile_id, model_id)
);
CREATE TABLE service_profiles (
    kind TEXT NOT NULL,
    id TEXT NOT NULL,
    name TEXT NOT NULL,
    base_url TEXT NOT NULL,
    model TEXT NOT NULL,
    api_key_env TEXT NOT NULL,
    language TEXT NOT NULL DEFAULT '',
    protocol TEXT NOT NULL DEFAULT 'auto',
    is_active INTEGER NOT NULL DEFAULT 0,
    position INTEGER NOT NULL,
    PRIMARY KEY (kind, id)
);
CREATE TABLE im_channels (
    channel_id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    app_id TEXT NOT NULL,
    enabled INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE im_bindings (
    endpoint_key TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    endpoint TEXT NOT NULL,
    state TEXT NOT NULL,
    generation INTEGER NOT NULL,
    join_error TEXT,
    bound_at TEXT NOT NULL
);
CREATE INDEX im_bindings_by_conversation ON im_bindings(conversation_id, bound_at);
CREATE TABLE im_binding_revisions (
    conversation_id TEXT PRIMARY KEY,
    revision INTEGER NOT NULL
);
CREATE TABLE im_deliveries (
    ordinal INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id TEXT NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    conversation_id TEXT NOT NULL,
    endpoint_key TEXT NOT NULL,
    kind TEXT NOT NULL,
    status TEXT NOT NULL,
    generation INTEGER NOT NULL,
    error TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX im_deliveries_by_run ON im_deliveries(run_id, ordinal);
CREATE TABLE mcp_servers (
    scope TEXT NOT NULL,
    project_id TEXT NOT NULL,
    server_id TEXT NOT NULL,
    config TEXT NOT NULL,
    discovery TEXT,
    discovered_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (scope, project_id, server_id)
);
CREATE TRIGGER mcp_servers_of_deleted_project AFTER DELETE ON projects BEGIN
    DELETE FROM mcp_servers WHERE scope = 'project' AND project_id = OLD.id;
END;
CREATE TABLE extension_sources (
    kind TEXT NOT NULL,
    scope TEXT NOT NULL,
    project_id TEXT NOT NULL,
    name TEXT NOT NULL,
    source TEXT NOT NULL,
    PRIMARY KEY (kind, scope, project_id, name)
);
CREATE TRIGGER extension_sources_of_deleted_project AFTER DELETE ON projects BEGIN
    DELETE FROM extension_sources WHERE scope = 'project' AND project_id = OLD.id;
END;
CREATE TABLE scheduled_tasks (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    conversation_id TEXT NOT NULL UNIQUE REFERENCES conversations(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    prompt TEXT NOT NULL,
    cron TEXT NOT NULL,
    timezone TEXT NOT NULL,
    enabled INTEGER NOT NULL,
    catch_up INTEGER NOT NULL,
    capability_refs TEXT NOT NULL,
    next_run_at TEXT NOT NULL,
    last_run_at TEXT,
    last_run_id TEXT,
    last_status TEXT,
    last_error TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE scheduled_task_runs (
    task_id TEXT NOT NULL REFERENCES scheduled_tasks(id) ON DELETE CASCADE,
    run_id TEXT NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    started_at TEXT NOT NULL,
    PRIMARY KEY (task_id, run_id)
);
PRAGMA user_version = 2;
)sql",
        // The conversation list is read in its stored order: an index in that whole order spares
        // each read a sort. A conversation's active run is looked up among the few unfinished runs
        // rather than among all of its runs; the queries name the statuses exactly as here, which
        // is what lets them use this index.
        R"sql(
DROP INDEX conversations_by_project;
CREATE INDEX conversations_by_project ON conversations(project_id, lifecycle_state, position, created_at);
CREATE INDEX active_runs_by_conversation ON runs(conversation_id, sequence)
    WHERE status IN ('queued', 'resolving', 'running', 'waiting_approval', 'resuming');
PRAGMA user_version = 3;
)sql",
    };

}

// Runs the scripts the database still lacks and stops at the first failure, returning its error.
// Scripts committed before the failure stay in place, and a later call goes on from the version
// they recorded. On a database that is already current it reads the version and changes nothing,
// so it can be called each time a database is opened.
Result<void> migrate(Database& db)
{
    // SQLite keeps this number in the database file and starts it at 0, so a new, empty database
    // gets the scripts from the first one on.
    auto version = QM_TRY(db.user_version());
    // The valid range is 0 up to the number of entries, both included. With three entries, version
    // 3 is current and passes, while 4 is refused before any script runs, because the tables may
    // then have a form this code does not expect.
    if (version < 0 || static_cast<std::size_t>(version) > MIGRATIONS.size())
        return error(fmt::format(
            "The database has schema version {}, newer than this runtime knows ({})", version, MIGRATIONS.size()));
    // The version doubles as the index of the next script: entry N takes the schema from version N
    // to N + 1. A database at version 1 runs entries 1 and 2 and ends at 3. The number an entry
    // records must therefore be its index plus one. With a lower number the entry would run again
    // on the next call, and its CREATE TABLE would fail on the existing table; with a higher one a
    // later entry would be skipped.
    for (auto index = static_cast<std::size_t>(version); index < MIGRATIONS.size(); ++index) {
        // Each entry has its own transaction, so if entry 2 fails after entry 1 was committed, the
        // database stays at version 2 with a complete schema of that version.
        auto transaction = QM_TRY(Transaction::begin(db));
        // The script sets user_version itself, and SQLite treats that write as part of the
        // transaction, like the table changes, so the version and the schema cannot come apart. A
        // script must not contain BEGIN or COMMIT, since SQLite does not nest transactions, and it
        // cannot switch foreign key enforcement, which SQLite ignores inside one.
        QM_TRY(db.execute_script(MIGRATIONS[index]));
        // Committed before the next entry starts, since later entries build on earlier ones: the
        // third drops and recreates the index conversations_by_project that the first made.
        QM_TRY(transaction.commit());
    }
    return {};
}

}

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
};

}

Result<void> migrate(Database& db)
{
    auto version = QM_TRY(db.user_version());
    if (version < 0 || static_cast<std::size_t>(version) > MIGRATIONS.size())
        return error(fmt::format("The database has schema version {}, newer than this runtime knows ({})", version, MIGRATIONS.size()));
    for (auto index = static_cast<std::size_t>(version); index < MIGRATIONS.size(); ++index) {
        auto transaction = QM_TRY(Transaction::begin(db));
        QM_TRY(db.execute_script(MIGRATIONS[index]));
        QM_TRY(transaction.commit());
    }
    return {};
}

}

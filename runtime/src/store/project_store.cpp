/*
 * Keeps projects in three lists (active, archived, removed) that are stored as two flags, with a
 * `position` column ordering each list. Adding or moving a project gives it a position below the
 * lowest one in the table, which puts it on top without renumbering the others, while reordering
 * numbers a list from 0. Opening, reordering and deleting take several steps and run in their own
 * transaction; the helpers they call open none.
 */
#include "store/project_store.h"

#include "base/random.h"
#include "base/time_stamps.h"
#include "store/lookups.h"
#include "store/message_store.h"
#include "store/run_store.h"
#include "store/secret_commit.h"

#include "store/list_order.h"

namespace qm {

namespace {

    constexpr std::string_view PROJECT_COLUMNS
        = "SELECT id, canonical_path, display_name, trust_state, archived, removed FROM projects ";

    Project read_project(Statement const& row)
    {
        return {
            .id = row.text(0),
            .canonical_path = row.text(1),
            .display_name = row.text(2),
            .trust_state = row.text(3),
            .archived = row.boolean(4),
            .removed = row.boolean(5),
        };
    }

    // Callers pass a static string built once, so the same statement text reaches `cached` on each
    // call. The first row is the answer, or nullopt when there is none.
    Result<std::optional<Project>> find_one(Database& db, std::string const& sql, std::string_view value)
    {
        auto statement = QM_TRY(db.cached(sql));
        statement.bind(value);
        if (!QM_TRY(statement.step()))
            return std::optional<Project>();
        return std::optional(read_project(statement));
    }

    // The order is archived, then removed: Archived gives {true, false}, Removed {false, true} and
    // Active {false, false}. Both flags are never set together.
    std::pair<bool, bool> list_flags(ProjectListState state)
    {
        return { state == ProjectListState::Archived, state == ProjectListState::Removed };
    }

}

Result<std::vector<Project>> list_projects(Database& db, ProjectListState state)
{
    auto [archived, removed] = list_flags(state);
    // `created_at` decides between equal positions. Two lists may use the same numbers after
    // reordering, which does no harm because a query reads one list.
    auto statement = QM_TRY(
        db.prepare(std::string(PROJECT_COLUMNS) + "WHERE archived = ? AND removed = ? ORDER BY position, created_at"));
    statement.bind(archived).bind(removed);
    std::vector<Project> projects;
    while (QM_TRY(statement.step()))
        projects.push_back(read_project(statement));
    return projects;
}

Result<std::optional<Project>> find_project(Database& db, std::string_view id)
{
    static std::string const sql = std::string(PROJECT_COLUMNS) + "WHERE id = ?";
    return find_one(db, sql, id);
}

Result<std::optional<Project>> find_project_by_path(Database& db, std::string_view canonical_path)
{
    static std::string const sql = std::string(PROJECT_COLUMNS) + "WHERE canonical_path = ?";
    return find_one(db, sql, canonical_path);
}

Result<Project> insert_project(Database& db, std::string const& canonical_path, std::string const& display_name)
{
    Project project {
        .id = random_uuid(), .canonical_path = canonical_path, .display_name = display_name, .trust_state = "trusted"
    };
    auto now = utc_now();
    // The minimum is taken over all lists: an empty table gives -1, and positions 0 to 2 also give
    // -1, then -2 for the next project. Positions may therefore be negative.
    QM_TRY(db.execute(
        "INSERT INTO projects (id, canonical_path, display_name, trust_state, position, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, (SELECT COALESCE(MIN(position), 0) - 1 FROM projects), ?, ?)",
        project.id, project.canonical_path, project.display_name, project.trust_state, now, now));
    return project;
}

Result<void> move_project_to_list(Database& db, std::string_view id, ProjectListState state)
{
    auto [archived, removed] = list_flags(state);
    return db.execute("UPDATE projects SET archived = ?, removed = ?, updated_at = ?, "
                      "position = (SELECT COALESCE(MIN(position), 0) - 1 FROM projects) WHERE id = ?",
        archived, removed, utc_now(), id);
}

Result<void> rename_project(Database& db, std::string_view id, std::string const& display_name)
{
    return db.execute("UPDATE projects SET display_name = ?, updated_at = ? WHERE id = ?", display_name, utc_now(), id);
}

Result<OpenedProject> open_project(Database& db, std::string const& canonical_path, std::string const& display_name)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    auto project = QM_TRY(find_project_by_path(db, canonical_path));
    // Noted before `project` is filled below, after which it could no longer tell a new project
    // from a found one.
    bool const created = !project;
    if (!project) {
        project = QM_TRY(insert_project(db, canonical_path, display_name));
    } else if (project->archived || project->removed) {
        QM_TRY(move_project_to_list(db, project->id, ProjectListState::Active));
        // Read again because the copy in hand still carries the old flags. A project that was
        // already active skips this branch and keeps its place; in neither case is its stored name
        // replaced by `display_name`.
        project = QM_TRY(find_project(db, project->id));
    }
    QM_TRY(transaction.commit());
    return OpenedProject { .project = *project, .created = created };
}

Result<void> reorder_projects(Database& db, ProjectListState state, std::vector<std::string> const& ids)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    // Read inside the transaction, so the merge starts from the list whose positions are then
    // rewritten.
    auto current = QM_TRY(list_projects(db, state));
    std::vector<std::string> current_ids;
    for (auto const& project : current)
        current_ids.push_back(project.id);
    // With A, B, C stored and C, X asked for, X is not in this list and drops out; C, A, B get
    // positions 0, 1, 2.
    auto order = merged_order(current_ids, ids);
    for (std::size_t index = 0; index < order.size(); ++index)
        QM_TRY(db.execute(
            "UPDATE projects SET position = ? WHERE id = ?", static_cast<std::int64_t>(index), order[index]));
    return transaction.commit();
}

DomainResult<std::vector<std::string>> delete_project(
    Database& db, SecretStore& secrets, std::string_view id, std::vector<SecretChange> const& secret_removals)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    auto project = QM_TRY(existing_project(db, id));
    // Checked before anything is changed, so a conflict leaves the project as it was.
    if (QM_TRY(project_has_active_run(db, project.id)))
        return conflict("Stop the project's active runs before deleting it");
    // Collected before the delete, because the attachments' rows go with the project.
    auto attachment_ids = QM_TRY(project_attachment_ids(db, project.id));
    QM_TRY(db.execute("DELETE FROM projects WHERE id = ?", project.id));
    // The ids are answered only once this commit succeeds, so the caller does not remove files of
    // a project that is still stored.
    QM_TRY(commit_with_secrets(transaction, secrets, secret_removals));
    return attachment_ids;
}

}

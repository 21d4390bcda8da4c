/*
 * Keeps the permission policies of projects and conversations in one table, where a row fills one
 * of two id columns and leaves the other null. Reading and saving both choose that column by the
 * owner's kind, and saving replaces whatever row the owner had.
 */
#include "store/policy_store.h"

namespace qm {

Result<std::optional<PermissionPolicy>> find_permission_policy(
    Database& db, PolicyOwner owner, std::string_view owner_id)
{
    // Both queries list the same columns in the same order, since the indexes below serve either
    // one. The last two may be null and then stay unset in the policy.
    auto statement = QM_TRY(db.prepare(owner == PolicyOwner::Project
            ? "SELECT execution_backend, filesystem_read, filesystem_write, execute, task, run_agent_script FROM "
              "permission_policies WHERE project_id = ?"
            : "SELECT execution_backend, filesystem_read, filesystem_write, execute, task, run_agent_script FROM "
              "permission_policies WHERE conversation_id = ?"));
    statement.bind(owner_id);
    if (!QM_TRY(statement.step()))
        return std::optional<PermissionPolicy>();
    return std::optional(PermissionPolicy {
        .execution_backend = statement.text(0),
        .filesystem_read = statement.text(1),
        .filesystem_write = statement.text(2),
        .execute = statement.text(3),
        .task = statement.optional_text(4),
        .run_agent_script = statement.optional_text(5),
    });
}

Result<void> save_permission_policy(
    Database& db, PolicyOwner owner, std::string_view owner_id, PermissionPolicy const& policy)
{
    // The conditional picks which of the two variables receives the id; the other stays empty and
    // is stored as null.
    std::optional<std::string> project_id;
    std::optional<std::string> conversation_id;
    (owner == PolicyOwner::Project ? project_id : conversation_id) = std::string(owner_id);
    // The old row goes first, so the insert leaves the owner with one row and no column of the
    // former policy lingers.
    QM_TRY(db.execute(owner == PolicyOwner::Project ? "DELETE FROM permission_policies WHERE project_id = ?"
                                                    : "DELETE FROM permission_policies WHERE conversation_id = ?",
        owner_id));
    return db.execute("INSERT INTO permission_policies (project_id, conversation_id, execution_backend, "
                      "filesystem_read, filesystem_write, execute, task, run_agent_script) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        project_id, conversation_id, policy.execution_backend, policy.filesystem_read, policy.filesystem_write,
        policy.execute, policy.task, policy.run_agent_script);
}

}

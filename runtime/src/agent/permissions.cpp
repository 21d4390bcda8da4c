/*
 * Builds permission policies from two preset names and tells which decision a policy gives a tool
 * call. The policy in force is looked up from the narrowest owner outwards: the conversation, then
 * its project, then the "controlled" preset. The summary kept with a run names its preset by
 * building both presets again and comparing them with the policy. Decisions travel as the plain
 * strings "allow", "interrupt" and "deny", so their spelling must agree wherever one is written or
 * compared.
 */
#include "agent/permissions.h"

#include "store/policy_store.h"

namespace qm {

std::optional<ExecutionBackend> parse_execution_backend(std::string_view text)
{
    if (text == "local_shell")
        return ExecutionBackend::LocalShell;
    if (text == "filesystem")
        return ExecutionBackend::Filesystem;
    return std::nullopt;
}

std::optional<PermissionPolicy> preset_policy(ExecutionBackend backend, std::string_view preset)
{
    bool controlled = preset == "controlled";
    if (!controlled && preset != "full_access")
        return std::nullopt;
    // Both presets say what they do with tasks and subagents: "controlled" asks before each.
    std::string const ask_or_allow = controlled ? "interrupt" : "allow";
    bool local_shell = backend == ExecutionBackend::LocalShell;
    // `execute` is the one decision that depends on the backend: "full_access" on the filesystem
    // backend allows reads, writes, tasks and scripts but still denies `execute`.
    return PermissionPolicy {
        .execution_backend = local_shell ? "local_shell" : "filesystem",
        .filesystem_read = ask_or_allow,
        .filesystem_write = ask_or_allow,
        .execute = local_shell ? ask_or_allow : "deny",
        .task = ask_or_allow,
        .run_agent_script = ask_or_allow,
    };
}

std::optional<std::string> matching_preset(PermissionPolicy const& policy)
{
    // Any text but "filesystem" counts as the local shell here. An unknown backend still matches
    // no preset, since the comparison of `execution_backend` below then fails.
    auto backend
        = policy.execution_backend == "filesystem" ? ExecutionBackend::Filesystem : ExecutionBackend::LocalShell;
    for (std::string preset : { "controlled", "full_access" }) {
        // Dereferenced unchecked, since `preset_policy` knows both names of this list; a name
        // added here must be added there too.
        auto expected = *preset_policy(backend, preset);
        bool same = policy.execution_backend == expected.execution_backend
            && policy.filesystem_read == expected.filesystem_read
            && policy.filesystem_write == expected.filesystem_write && policy.execute == expected.execute;
        // A local-shell policy stored before it had agent decisions is still its preset's.
        auto agent_member_matches = [&](std::optional<std::string> const& own, std::optional<std::string> const& row) {
            // Only a missing decision is forgiven: a stored "deny" where the preset says "allow"
            // makes the policy a custom one.
            return own == row || (backend == ExecutionBackend::LocalShell && !own);
        };
        same = same && agent_member_matches(policy.task, expected.task)
            && agent_member_matches(policy.run_agent_script, expected.run_agent_script);
        if (same)
            return preset;
    }
    return std::nullopt;
}

std::string permission_decision(PermissionPolicy const& policy, ToolPermission permission)
{
    switch (permission) {
    case ToolPermission::Read:
        return policy.filesystem_read;
    case ToolPermission::Write:
        return policy.filesystem_write;
    case ToolPermission::Execute:
        return policy.execute;
    case ToolPermission::Task:
        // A policy stored before it had a decision for tasks: a child agent runs commands, so it is
        // decided as commands are.
        return policy.task.value_or(policy.execute);
    }
    // Reached only by a value outside the enumerators, which is refused.
    return "deny";
}

Json capability_summary(PermissionPolicy const& policy)
{
    Json permissions = Json::array({
        { { "id", "workspace.read" }, { "decision", policy.filesystem_read } },
        { { "id", "workspace.write" }, { "decision", policy.filesystem_write } },
        { { "id", "shell.execute" }, { "decision", policy.execute } },
    });
    // A missing decision is left out rather than filled in from `execute`, so the record shows
    // what the policy itself holds.
    if (policy.task)
        permissions.push_back({ { "id", "agent.task" }, { "decision", *policy.task } });
    if (policy.run_agent_script)
        permissions.push_back({ { "id", "agent.script" }, { "decision", *policy.run_agent_script } });
    // One "interrupt" among the listed decisions is enough. Filesystem "full_access" lists allow,
    // allow, deny, allow, allow and so gives false.
    bool approval_required = false;
    for (auto const& permission : permissions)
        approval_required = approval_required || permission["decision"] == "interrupt";
    auto preset = matching_preset(policy);
    return {
        { "version", "1" },
        { "execution_backend", policy.execution_backend },
        { "permission_preset", optional_json(preset) },
        { "approval_required", approval_required },
        { "tool_permissions", std::move(permissions) },
    };
}

Result<PermissionPolicy> project_permission_policy(Database& db, std::string_view project_id, ExecutionBackend backend)
{
    auto own = QM_TRY(find_permission_policy(db, PolicyOwner::Project, project_id));
    // A stored policy replaces the preset as a whole; single members are not merged.
    return own ? *own : *preset_policy(backend, "controlled");
}

Result<PermissionPolicy> conversation_permission_policy(
    Database& db, Conversation const& conversation, ExecutionBackend backend)
{
    auto own = QM_TRY(find_permission_policy(db, PolicyOwner::Conversation, conversation.id));
    return own ? *own : QM_TRY(project_permission_policy(db, conversation.project_id, backend));
}

}

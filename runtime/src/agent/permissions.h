#pragma once

#include "common/result.h"
#include "store/records.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

class Database;

/// How the agent's tools reach the machine. This runtime never runs commands itself; the
/// backend only decides which permission members a policy has.
enum class ExecutionBackend { LocalShell, Filesystem };

std::optional<ExecutionBackend> parse_execution_backend(std::string_view);

/// The permission a tool call needs.
enum class ToolPermission { Read, Write, Execute, Task };

/// The policy of a preset ("controlled" or "full_access") for a backend; nullopt for another name.
std::optional<PermissionPolicy> preset_policy(ExecutionBackend, std::string_view preset);
/// The preset the policy equals, "controlled" tested first; nullopt for a custom policy.
std::optional<std::string> matching_preset(PermissionPolicy const&);
/// "allow", "interrupt" or "deny" for the permission. A policy without a `task` decision
/// decides tasks as it decides `execute`.
std::string permission_decision(PermissionPolicy const&, ToolPermission);
/// The run's record of the policy in force when it started.
Json capability_summary(PermissionPolicy const&);

/// The policy in force for a project: its own, else the "controlled" preset of the backend.
Result<PermissionPolicy> project_permission_policy(Database&, std::string_view project_id, ExecutionBackend);
/// The policy in force for a conversation: its own, else its project's.
Result<PermissionPolicy> conversation_permission_policy(Database&, Conversation const&, ExecutionBackend);

}

#pragma once

#include "store/database.h"
#include "store/records.h"

#include <optional>

namespace qm {

/// Whose policy: a project's or one conversation's own.
enum class PolicyOwner { Project, Conversation };

/// The policy stored for the owner, or nullopt when it has none of its own.
Result<std::optional<PermissionPolicy>> find_permission_policy(Database&, PolicyOwner, std::string_view owner_id);
/// Stores (or replaces) the owner's policy.
Result<void> save_permission_policy(Database&, PolicyOwner, std::string_view owner_id, PermissionPolicy const&);

}

#pragma once

#include "base/domain_error.h"
#include "secrets/secret_store.h"
#include "store/database.h"
#include "store/records.h"

#include <optional>
#include <vector>

namespace qm {

Result<std::vector<Project>> list_projects(Database&, ProjectListState);
Result<std::optional<Project>> find_project(Database&, std::string_view id);
Result<std::optional<Project>> find_project_by_path(Database&, std::string_view canonical_path);
/// A new active project at the top of the active list.
Result<Project> insert_project(Database&, std::string const& canonical_path, std::string const& display_name);
struct OpenedProject {
    Project project;
    bool created {};
};
/// The project of a folder, or a new one of that name. A project that was archived or removed
/// comes back to the active list, where the page looks for it after opening.
Result<OpenedProject> open_project(Database&, std::string const& canonical_path, std::string const& display_name);
/// Moves the project into the list that the two flags name, at the top of that list.
Result<void> move_project_to_list(Database&, std::string_view id, ProjectListState);
Result<void> rename_project(Database&, std::string_view id, std::string const& display_name);
/// Stores the order of one list: the given ids first (those that belong to it), then the rest
/// of the list in its former order.
Result<void> reorder_projects(Database&, ProjectListState, std::vector<std::string> const& ids);
/// Deletes the project with everything stored for it, its secrets included (the removals given),
/// unless one of its runs is active (a conflict); answers the ids of its attachments, whose files the
/// caller removes.
DomainResult<std::vector<std::string>> delete_project(
    Database&, SecretStore&, std::string_view id, std::vector<SecretChange> const& secret_removals);

}

#pragma once

#include "common/json.h"
#include "common/result.h"
#include "server/api_failure.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class DataFolderFence;

/// One kind of text definition kept in folders: skills ("SKILL.md") or agents ("AGENT.md").
struct ExtensionKind {
    std::string collection;
    std::string definition_file;
    std::string noun;
};

ExtensionKind const& skill_kind();
ExtensionKind const& agent_kind();

/// Where an item lives: its scope and, for the project scope, the project.
struct ExtensionPlace {
    std::string scope;
    std::string project_id;
};

/// An item as found on disk.
struct ExtensionItem {
    std::string scope;
    std::string name;
    std::filesystem::path folder;
    std::string description;
    std::string version;
    std::string content_hash;
    std::int64_t resource_count {};
    std::string status;
    std::string error;
};

/// The description of a definition text: its front matter's `description`, else its first line
/// that is not a heading.
std::string definition_description(std::string_view text);
/// Its front matter's `version`, else "0.0.0".
std::string definition_version(std::string_view text);

/// The items of one kind: global ones under "{data}/{collection}/global/{name}", project ones
/// under "{data}/{collection}/project/{project id}/{name}". Folders whose names begin with "."
/// are the library's own work in progress and never items.
class ExtensionLibrary {
public:
    ExtensionLibrary(ExtensionKind kind, std::filesystem::path data_dir)
        : m_kind(std::move(kind))
        , m_root(std::move(data_dir) / m_kind.collection)
    {
    }

    ExtensionKind const& kind() const { return m_kind; }

    /// A name usable as a folder name: not empty, no separators, not hidden.
    static bool is_valid_name(std::string_view);

    Result<std::vector<ExtensionItem>> list(ExtensionPlace const&) const;
    /// The item, or 404 when there is none of that name.
    Reply<ExtensionItem> find(ExtensionPlace const&, std::string const& name) const;
    Reply<std::string> read_definition(ExtensionItem const&) const;
    Reply<void> write_definition(ExtensionItem const&, std::string const& content) const;
    Reply<void> remove(ExtensionItem const&) const;
    /// Removes every item of a deleted project.
    Result<void> remove_project(std::string_view project_id) const;
    /// Copies a local folder that holds the definition file into the place, under the folder's
    /// own name; an item of that name is replaced only when `replace` is true. A folder inside
    /// the data folder, or holding it, is refused (403). Answers the name.
    Reply<std::string> install_local(
        ExtensionPlace const&, std::filesystem::path const& source, bool replace, DataFolderFence const&) const;
    /// Clears what installs cut short by a crash left: copies not yet swapped in are removed, and an
    /// item taken aside to be replaced is put back when nothing took its place.
    void finish_interrupted_installs() const;

private:
    std::filesystem::path folder_of(ExtensionPlace const&) const;
    ExtensionItem describe(std::string const& scope, std::filesystem::path const& folder) const;

    ExtensionKind m_kind;
    std::filesystem::path m_root;
};

}

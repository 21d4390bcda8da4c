/*
 * Keeps each item as a folder with a definition file in it, and reads what it reports about an
 * item from that folder at the time of asking. A place is mapped to a folder, listing and finding
 * describe the folders under it, and reading, writing and removing work on the folder a described
 * item carries. An install checks its source, copies it beside the target under a dot name and
 * renames it into place. Those dot names keep unfinished work out of the listings and let the
 * recovery pass recognise it after a crash.
 */
#include "extensions/extension_library.h"

#include "base/random.h"
#include "common/text.h"
#include "files/project_paths.h"
#include "files/text_files.h"

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

    // A local folder to install is copied whole: these bounds keep a mistaken choice (a home folder)
    // from copying without end. Folders count as entries too, as each is made anew.
    constexpr std::size_t MAX_INSTALL_ENTRIES = 1000;
    constexpr std::uintmax_t MAX_INSTALL_BYTES = 50 * 1024 * 1024;
    constexpr std::size_t MAX_EXTENSION_NAME_LENGTH = 100;
    constexpr std::size_t MAX_DESCRIPTION_LENGTH = 300;
    // How the folders an install works in are named: "." and the item's name, this, and a token.
    constexpr std::string_view INSTALLING = ".installing-";
    constexpr std::string_view REPLACED = ".replaced-";

    // The folders that hold items: the global one and each project's.
    std::vector<fs::path> item_folders(fs::path const& root)
    {
        // The global folder is named without a look at the disk. A missing "project" folder only
        // sets `failure` and ends the loop, so the answer then holds the global folder alone.
        std::vector<fs::path> folders { root / "global" };
        std::error_code failure;
        for (auto it = fs::directory_iterator(root / "project", failure); !failure && it != fs::directory_iterator();
             it.increment(failure))
            folders.push_back(it->path());
        return folders;
    }

    // The "---" block that may open a definition, and the text after it.
    std::pair<std::string_view, std::string_view> split_front_matter(std::string_view text)
    {
        if (!text.starts_with("---\n") && !text.starts_with("---\r\n"))
            return { {}, text };
        auto start = text.find('\n') + 1;
        // The search starts at the newline that ends the opening line, so an empty block is found
        // too: in "---\n---\nHi" start is 4 and end is 3, which gives an empty block and "Hi" as
        // the rest. A block that is never closed counts as plain text.
        auto end = text.find("\n---", start - 1);
        if (end == std::string_view::npos)
            return { {}, text };
        auto after = text.find('\n', end + 1);
        return { text.substr(start, end + 1 - start),
            after == std::string_view::npos ? std::string_view() : text.substr(after + 1) };
    }

    // A "key: value" line of the front matter, quotes removed.
    std::optional<std::string> front_matter_value(std::string_view text, std::string_view key)
    {
        auto block = split_front_matter(text).first;
        while (!block.empty()) {
            auto line_end = block.find('\n');
            auto line = block.substr(0, line_end);
            // The colon must follow the key directly, so "version" does not match "versions: 2",
            // and an indented line does not match either. The first matching line wins.
            if (line.starts_with(key) && line.substr(key.size()).starts_with(':')) {
                auto value = trim(line.substr(key.size() + 1));
                // The size test keeps a lone quote from serving as both ends of a pair; "1.2" in
                // quotes becomes 1.2.
                if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
                    && value.back() == value.front())
                    value = value.substr(1, value.size() - 2);
                return std::string(value);
            }
            if (line_end == std::string_view::npos)
                break;
            block.remove_prefix(line_end + 1);
        }
        return std::nullopt;
    }

}

std::string definition_version(std::string_view text) { return front_matter_value(text, "version").value_or("0.0.0"); }

std::string definition_description(std::string_view text)
{
    // An empty description counts as none and falls through to the body. The length limit counts
    // bytes.
    if (auto described = front_matter_value(text, "description"); described && !described->empty())
        return described->substr(0, MAX_DESCRIPTION_LENGTH);
    auto body = split_front_matter(text).second;
    while (!body.empty()) {
        auto line_end = body.find('\n');
        auto line = trim(body.substr(0, line_end));
        // Blank lines and headings are passed over: "# Title\n\nSorts mail" is described as "Sorts
        // mail".
        if (!line.empty() && line.front() != '#')
            return std::string(line.substr(0, MAX_DESCRIPTION_LENGTH));
        if (line_end == std::string_view::npos)
            break;
        body.remove_prefix(line_end + 1);
    }
    return "";
}

namespace {

    Reply<void> os_failure(std::string_view call, fs::path const& path, std::error_code failure)
    {
        return std::unexpected(ApiFailure(describe_os_error(call, path, failure)));
    }

    // Regular files and folders only: links are left behind, so a copy never reaches outside the
    // chosen folder.
    Reply<void> check_install_source(fs::path const& source)
    {
        // Measures the folder before anything is copied and stops at the first entry over a limit,
        // so a huge tree is not walked to its end. Exactly 1000 entries still pass.
        std::size_t entries = 0;
        std::uintmax_t bytes = 0;
        std::error_code failure;
        for (fs::recursive_directory_iterator entry(source, fs::directory_options::none, failure), end;
             !failure && entry != end; entry.increment(failure)) {
            // The type tests below follow links, so links have to be passed over first; otherwise
            // a linked file would count although the copy leaves it out.
            if (entry->is_symlink(failure))
                continue;
            if (entry->is_regular_file(failure)) {
                ++entries;
                bytes += entry->file_size(failure);
            } else if (entry->is_directory(failure)) {
                ++entries;
            }
            if (entries > MAX_INSTALL_ENTRIES || bytes > MAX_INSTALL_BYTES)
                return fail(413,
                    fmt::format(
                        "The folder holds more than {} files and folders or {} MiB; choose the folder of one item",
                        MAX_INSTALL_ENTRIES, MAX_INSTALL_BYTES >> 20));
        }
        if (failure)
            return os_failure("read_directory", source, failure);
        return {};
    }

}

ExtensionKind const& skill_kind()
{
    // Built at the first call and kept until the program ends, so the reference may be held.
    static ExtensionKind const KIND { "skills", "SKILL.md", "skill" };
    return KIND;
}

ExtensionKind const& agent_kind()
{
    static ExtensionKind const KIND { "agents", "AGENT.md", "agent" };
    return KIND;
}

bool ExtensionLibrary::is_valid_name(std::string_view name)
{
    // The set is given its length of 3 because the NUL in it would otherwise end the text early.
    // Refusing a leading dot rules out "." and ".." as well as the install's working folders. The
    // unsigned parameter lets UTF-8 bytes above 0x7f pass where a signed char would compare as
    // negative.
    return !name.empty() && name.size() <= MAX_EXTENSION_NAME_LENGTH && name.front() != '.'
        && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos
        && std::ranges::none_of(name, [](unsigned char c) { return c < 0x20; });
}

fs::path ExtensionLibrary::folder_of(ExtensionPlace const& place) const
{
    // Only the project scope has a level for the project: "global" gives root/global, while
    // "project" with id "p1" gives root/project/p1.
    return place.scope == "project" ? m_root / "project" / place.project_id : m_root / place.scope;
}

ExtensionItem ExtensionLibrary::describe(std::string const& scope, fs::path const& folder) const
{
    // An item is described even when its definition cannot be read: it then keeps version "0.0.0"
    // and an empty description and hash, with status "invalid" and the reason in `error`, so one
    // broken folder does not fail a whole listing.
    ExtensionItem item {
        .scope = scope, .name = folder.filename().string(), .folder = folder, .version = "0.0.0", .status = "ready"
    };
    std::error_code failure;
    for (fs::recursive_directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        // Counts files at every depth except the definition at the top: SKILL.md, a.txt and
        // sub/b.txt make 2.
        if (entry->is_regular_file(failure) && entry->path() != folder / m_kind.definition_file)
            ++item.resource_count;
    }
    auto definition = folder / m_kind.definition_file;
    auto text = fs::is_regular_file(definition, failure)
        ? read_text_file(definition, MAX_TEXT_FILE_BYTES)
        : Result<TextContent>(error(m_kind.definition_file + " is missing"));
    if (!text) {
        item.status = "invalid";
        item.error = text.error();
        return item;
    }
    item.description = definition_description(text->content);
    item.version = definition_version(text->content);
    item.content_hash = text->revision;
    return item;
}

Result<std::vector<ExtensionItem>> ExtensionLibrary::list(ExtensionPlace const& place) const
{
    std::vector<ExtensionItem> items;
    auto folder = folder_of(place);
    std::error_code failure;
    // A place nobody has put an item in yet has no folder; that is an empty list, not a failure.
    if (!fs::is_directory(folder, failure))
        return items;
    std::vector<fs::path> folders;
    for (auto const& entry : fs::directory_iterator(folder, failure)) {
        // The name test is what hides the dot-named folders of an install in progress. Links are
        // left out explicitly because `is_directory` follows them.
        if (entry.is_directory() && !entry.is_symlink() && is_valid_name(entry.path().filename().string()))
            folders.push_back(entry.path());
    }
    if (failure)
        return error(describe_os_error("read_directory", folder, failure));
    // Directory order is unspecified, so sorting gives the same order for each request.
    std::ranges::sort(folders);
    for (auto const& path : folders)
        items.push_back(describe(place.scope, path));
    return items;
}

Reply<ExtensionItem> ExtensionLibrary::find(ExtensionPlace const& place, std::string const& name) const
{
    std::error_code failure;
    auto folder = folder_of(place) / name;
    // The name is checked before the disk is asked, so a name with a separator never reaches the
    // file system. Using the link's own status keeps a linked folder from being found, as the
    // listing leaves it out too.
    if (!is_valid_name(name) || !fs::is_directory(fs::symlink_status(folder, failure)))
        return fail_not_found(fmt::format("No {} named \"{}\" in the {} scope", m_kind.noun, name, place.scope));
    return describe(place.scope, folder);
}

Reply<std::string> ExtensionLibrary::read_definition(ExtensionItem const& item) const
{
    auto bytes = read_file_bytes(item.folder / m_kind.definition_file, MAX_TEXT_FILE_BYTES);
    if (!bytes)
        return fail(
            409, fmt::format("{} of \"{}\" cannot be read: {}", m_kind.definition_file, item.name, bytes.error()));
    auto text = decode_text(std::move(*bytes));
    if (!text)
        return fail(409, text.error());
    return text->content;
}

Reply<void> ExtensionLibrary::write_definition(ExtensionItem const& item, std::string const& content) const
{
    // The root is the data folder plus the collection name, so its parent is the data folder.
    QM_TRY(write_file_atomically(item.folder / m_kind.definition_file, content, m_root.parent_path()));
    return {};
}

Reply<void> ExtensionLibrary::remove(ExtensionItem const& item) const
{
    std::error_code failure;
    // A folder that is already gone is no error here, so removing twice succeeds.
    fs::remove_all(item.folder, failure);
    if (failure)
        return os_failure("remove_all", item.folder, failure);
    return {};
}

Result<void> ExtensionLibrary::remove_project(std::string_view project_id) const
{
    auto folder = folder_of({ "project", std::string(project_id) });
    std::error_code failure;
    fs::remove_all(folder, failure);
    if (failure)
        return error(describe_os_error("remove_all", folder, failure));
    return {};
}

Reply<std::string> ExtensionLibrary::install_local(
    ExtensionPlace const& place, fs::path const& source_path, bool replace, DataFolderFence const& fence) const
{
    std::error_code failure;
    if (!source_path.is_absolute())
        return fail_field({ "body", "source_path" }, "Choose a folder by its absolute path");
    // Links and ".." are resolved first, so the checks below see the real folder and the item
    // takes the real folder's name, not that of a link to it.
    auto source = fs::canonical(source_path, failure);
    if (failure || !fs::is_directory(source, failure))
        return fail(404, fmt::format("The folder {} does not exist", source_path.string()));
    QM_TRY(fence.check_whole(source, "installed"));
    // A definition that is itself a link is refused: the copy skips links, so the item would
    // arrive without its definition.
    if (!fs::is_regular_file(fs::symlink_status(source / m_kind.definition_file, failure)))
        return fail(422, fmt::format("The folder {} holds no {}", source.string(), m_kind.definition_file));
    auto name = source.filename().string();
    if (!is_valid_name(name))
        return fail(422, fmt::format("\"{}\" cannot name a {}", name, m_kind.noun));
    QM_TRY(check_install_source(source));

    auto target_folder = folder_of(place);
    auto target = target_folder / name;
    // The added slash ends the prefix at a folder boundary: "/data/a" holds "/data/a/b" but not
    // "/data/ab". Without this test a folder could be copied into itself.
    if (source == target || target.string().starts_with(source.string() + "/"))
        return fail(422, "The folder is already part of this library");
    // Asks about the entry itself, so a dangling link under that name also counts as taken.
    bool exists = fs::exists(fs::symlink_status(target, failure));
    if (exists && !replace)
        return fail(
            409, fmt::format("A {} named \"{}\" already exists in the {} scope", m_kind.noun, name, place.scope));

    fs::create_directories(target_folder, failure);
    if (failure)
        QM_TRY(os_failure("create_directories", target_folder, failure));
    // Copied aside first, then swapped in, so a failed copy leaves the installed item as it was.
    auto staging = target_folder / fmt::format(".{}{}{}", name, INSTALLING, random_uuid().substr(0, 8));
    // The staging folder is a sibling of the target, so the later rename needs no second copy
    // across file systems. Its random suffix keeps two installs of one name from writing into the
    // same folder.
    fs::copy(source, staging, fs::copy_options::recursive | fs::copy_options::skip_symlinks, failure);
    if (failure) {
        // Clean-up gets an error code of its own, so that `failure` still holds the copy's error
        // when it is reported.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        QM_TRY(os_failure("copy", source, failure));
    }
    auto retired = target_folder / fmt::format(".{}{}{}", name, REPLACED, random_uuid().substr(0, 8));
    // A rename cannot replace a folder that has files in it, so the old item moves away first.
    // Until the next rename the name is vacant; a crash in that gap is what the recovery pass
    // repairs.
    if (exists) {
        fs::rename(target, retired, failure);
        if (failure) {
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            QM_TRY(os_failure("rename", target, failure));
        }
    }
    fs::rename(staging, target, failure);
    if (failure) {
        std::error_code ignored;
        // Puts the old item back under its name, so a failed swap leaves the library as it was.
        if (exists)
            fs::rename(retired, target, ignored);
        fs::remove_all(staging, ignored);
        QM_TRY(os_failure("rename", staging, failure));
    }
    // The new item is already in place, so a failure here does not fail the install; the recovery
    // pass clears what is left.
    if (exists)
        fs::remove_all(retired, failure);
    return name;
}

// Must not run beside an install, whose working folders look just like leftovers.
void ExtensionLibrary::finish_interrupted_installs() const
{
    for (auto const& folder : item_folders(m_root)) {
        // Paths are gathered first because the second loop renames and removes entries, and an
        // iterator need not show such changes consistently.
        std::vector<fs::path> left;
        std::error_code failure;
        for (auto it = fs::directory_iterator(folder, failure); !failure && it != fs::directory_iterator();
             it.increment(failure)) {
            auto name = it->path().filename().string();
            if (name.starts_with('.')
                && (name.find(INSTALLING) != std::string::npos || name.find(REPLACED) != std::string::npos))
                left.push_back(it->path());
        }
        for (auto const& path : left) {
            auto name = path.filename().string();
            std::error_code ignored;
            // For ".notes.replaced-1a2b3c4d" the mark is at 6, and the 5 characters after the dot
            // give "notes". Searching from the end lets an item's own name contain the marker.
            if (auto mark = name.rfind(REPLACED); mark != std::string::npos && mark > 1) {
                auto item = folder / name.substr(1, mark - 1);
                // A vacant name means the swap never finished, so the old item returns. If the
                // rename fails, the folder stays for the next pass; it is not removed.
                if (!fs::exists(fs::symlink_status(item, ignored))) {
                    fs::rename(path, item, ignored);
                    continue;
                }
            }
            fs::remove_all(path, ignored);
        }
    }
}

}

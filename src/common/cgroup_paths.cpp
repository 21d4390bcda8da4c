/*
 * Finds the folder of a process's version 2 cgroup from two /proc texts, and makes and recognises
 * the names of tree cgroups. unified_cgroup_path gives the path inside the hierarchy;
 * cgroup_folder then looks for a mount that shows it and moves the path below the mount point. The
 * parsers work on texts alone, so only the functions that read /proc depend on the running system.
 */
#include "common/cgroup_paths.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qm {

namespace {

    namespace fs = std::filesystem;

    // A file that cannot be opened reads as an empty text, for which the parsers answer nothing.
    std::string read_whole(fs::path const& file)
    {
        std::ifstream stream(file);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    // A path field of mountinfo, whose blanks and backslashes are written as octal escapes.
    std::string unescape_mount_field(std::string_view field)
    {
        std::string text;
        for (std::size_t at = 0; at < field.size(); ++at) {
            unsigned code = 0;
            // An escape is a backslash with three octal digits: \040 becomes a blank. With fewer
            // digits from_chars stops early and the backslash is kept.
            if (field[at] == '\\' && at + 3 < field.size()
                && std::from_chars(field.data() + at + 1, field.data() + at + 4, code, 8).ptr
                    == field.data() + at + 4) {
                text += static_cast<char>(code);
                at += 3;
            } else {
                text += field[at];
            }
        }
        return text;
    }

    bool is_decimal(std::string_view text)
    {
        return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    }

}

std::optional<std::string> unified_cgroup_path(std::string_view proc_cgroup)
{
    std::istringstream lines { std::string(proc_cgroup) };
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("0::"))
            return line.substr(3);
    }
    return std::nullopt;
}

std::optional<std::string> unified_cgroup_of(pid_t pid)
{
    return unified_cgroup_path(read_whole("/proc/" + std::to_string(pid) + "/cgroup"));
}

bool is_within_cgroup(std::string_view path, std::string_view ancestor)
{
    // The root already ends in its slash, so the boundary test below would look one character too
    // far.
    if (ancestor == "/")
        return path.starts_with('/');
    // The match must end at a slash or the end: /a/b/c is within /a/b, but /a/bc is not.
    return path.starts_with(ancestor) && (path.size() == ancestor.size() || path[ancestor.size()] == '/');
}

std::optional<fs::path> cgroup_folder(std::string_view proc_cgroup, std::string_view mountinfo)
{
    auto own = unified_cgroup_path(proc_cgroup);
    if (!own)
        return std::nullopt;
    std::istringstream mounts { std::string(mountinfo) };
    for (std::string line; std::getline(mounts, line);) {
        // A varying number of optional fields precedes the separator, so the type is read from
        // behind it.
        auto separator = line.find(" - ");
        if (separator == std::string::npos)
            continue;
        std::istringstream after(line.substr(separator + 3));
        std::string type;
        if (!(after >> type) || type != "cgroup2")
            continue;
        std::istringstream before(line.substr(0, separator));
        std::string id, parent, device, root, mount_point;
        if (!(before >> id >> parent >> device >> root >> mount_point))
            continue;
        root = unescape_mount_field(root);
        if (!is_within_cgroup(*own, root))
            continue;
        fs::path folder = unescape_mount_field(mount_point);
        // With own path /a/b, root /a and mount point /m the result is /m/b. The leading slash has
        // to go, since joining an absolute path would replace the folder.
        auto below = fs::path(own->substr(root == "/" ? 0 : root.size())).relative_path();
        return below.empty() ? folder : folder / below;
    }
    return std::nullopt;
}

std::optional<fs::path> own_cgroup_folder()
{
    return cgroup_folder(read_whole("/proc/self/cgroup"), read_whole("/proc/self/mountinfo"));
}

std::string tree_cgroup_name(std::string_view keeper, pid_t maker, unsigned count)
{
    return std::string(keeper) + "@" + std::to_string(maker) + "." + std::to_string(count);
}

bool is_tree_cgroup(std::string_view folder, std::string_view keeper)
{
    if (!folder.starts_with(keeper) || folder.size() <= keeper.size() || folder[keeper.size()] != '@')
        return false;
    folder.remove_prefix(keeper.size() + 1);
    auto dot = folder.find('.');
    return dot != std::string_view::npos && is_decimal(folder.substr(0, dot)) && is_decimal(folder.substr(dot + 1));
}

}

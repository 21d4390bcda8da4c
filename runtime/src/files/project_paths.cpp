/*
 * Turns paths from requests into resolved locations and refuses those that leave the project or
 * reach the data folder. A path is first cleaned as text, then its symbolic links are resolved,
 * and the fence judges the result. Opening a file asks the fence a second time, by descriptor,
 * because names may have changed in between. The fence resolves its own folder once, when it is
 * built, and its checks change none of its members.
 */
#include "files/project_paths.h"

#include "common/result.h"

#include <algorithm>
#include <fmt/format.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

    // How deep the data folder's files are known: far deeper than the runtime writes.
    constexpr std::size_t MAX_KNOWN_DEPTH = 16;

}

bool is_inside(fs::path const& root, fs::path const& candidate)
{
    // The comparison goes component by component, so /a/bc is not inside /a/b although its text
    // begins that way. A root is inside itself, as both iterators then reach their ends.
    auto [root_end, candidate_end] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return root_end == root.end();
}

DataFolderFence::DataFolderFence(fs::path const& folder)
    : m_folder(fs::weakly_canonical(folder))
    , m_files(std::make_unique<FolderInodes>(m_folder, MAX_KNOWN_DEPTH))
{
    struct stat status { };
    // An inode number identifies a file only together with its device. check_opened compares the
    // device first, so files on another file system never reach the inode lookup.
    if (::stat(m_folder.c_str(), &status) == 0)
        m_device = status.st_dev;
}

std::uint64_t DataFolderFence::entries_read() const { return m_files->entries_read(); }

Reply<void> DataFolderFence::check(fs::path const& real) const
{
    if (is_inside(m_folder, real))
        return fail(403, "The path is inside the runtime's data folder, which file requests cannot reach");
    return {};
}

Reply<void> DataFolderFence::check_whole(fs::path const& real, std::string_view what) const
{
    QM_TRY(check(real));
    // The arguments are swapped against check: here the data folder lies below the path. With the
    // data folder at /p/data, /p is refused here, while /p/src passes both tests.
    if (is_inside(real, m_folder))
        return fail(403,
            fmt::format("{} cannot be {}: it holds the runtime's data folder, which file requests and the agent "
                        "cannot reach",
                real.string(), what));
    return {};
}

Reply<void> DataFolderFence::check_opened(OpenedFile const& file) const
{
    // Where the file is now: a folder moved in since its path was checked is seen here.
    std::error_code failure;
    // The kernel's link for a descriptor gives the file's present path. Where it cannot be read,
    // this test is skipped and the one by inode still applies.
    auto now = fs::read_symlink(fmt::format("/proc/self/fd/{}", file.fd.get()), failure);
    if (!failure && now.is_absolute())
        QM_TRY(check(now));
    // A file with one name is the file at the path that was checked.
    if (file.links > 1 && file.device == m_device && m_files->holds(file.device, file.inode))
        return fail(403,
            "The file is another name (a hard link) of a file in the runtime's data folder, which file requests "
            "cannot reach");
    return {};
}

Reply<ProjectPath> resolve_project_path(
    fs::path const& root, std::string_view path, AbsolutePaths absolute_paths, DataFolderFence const& fence)
{
    // System calls end a path at the first NUL, so the text checked and the file reached could
    // otherwise differ.
    if (path.find('\0') != std::string_view::npos)
        return fail_field({ "path" }, "The path contains a NUL character");

    std::error_code failure;
    fs::path canonical_root = fs::canonical(root, failure);
    if (failure)
        return fail(404, fmt::format("The project folder {} is not available: {}", root.string(), failure.message()));

    std::string relative_text(path);
    if (path.starts_with('/')) {
        if (absolute_paths == AbsolutePaths::Refused)
            return fail(400, "Project paths must be relative to the project folder");
        // This folds ".." as text before the loop below looks for it: /work/x/../a.txt becomes
        // /work/a.txt and goes on, whereas the relative x/../a.txt is refused.
        fs::path absolute = fs::path(path).lexically_normal();
        // The request may spell the folder with its links resolved or as `root` was passed. If
        // /work links to /disk/p, both /disk/p/a.txt and /work/a.txt become a.txt.
        fs::path base = is_inside(canonical_root, absolute) ? canonical_root : root.lexically_normal();
        if (!is_inside(base, absolute))
            return fail(403, "The path is outside the project folder");
        relative_text = absolute.lexically_relative(base).generic_string();
    }

    std::vector<std::string> segments;
    std::string_view rest = relative_text;
    // Empty and "." segments are dropped, so "a//./b/" gives a and b. If none remain, the path
    // names the project folder and `relative` stays ".".
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto segment = rest.substr(0, slash);
        if (segment == "..")
            return fail(403, "Project paths must not contain \"..\"");
        if (!segment.empty() && segment != ".")
            segments.emplace_back(segment);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }

    ProjectPath resolved { canonical_root, ".", {}, canonical_root };
    for (auto const& segment : segments)
        resolved.absolute /= segment;
    if (!segments.empty()) {
        resolved.relative.clear();
        for (auto const& segment : segments)
            resolved.relative += (resolved.relative.empty() ? "" : "/") + segment;
    }

    // NB: resolving links of the existing part catches both a link in the middle of the path
    // and a final link whose target lies elsewhere.
    fs::path real = fs::weakly_canonical(resolved.absolute, failure);
    // A missing tail is no failure: weakly_canonical resolves the part that exists and appends the
    // rest, so a file yet to be created gets a `real` too.
    if (failure)
        return fail(400, describe_os_error("weakly_canonical", resolved.absolute, failure));
    if (!is_inside(canonical_root, real))
        return fail(403, "The path leads outside the project folder");
    QM_TRY(fence.check(real));
    resolved.real = std::move(real);
    return resolved;
}

Reply<fs::path> resolve_local_path(std::string_view path, DataFolderFence const& fence)
{
    if (path.find('\0') != std::string_view::npos)
        return fail_field({ "path" }, "The path contains a NUL character");
    if (!path.starts_with('/'))
        return fail(400, "Local paths must be absolute");
    std::error_code failure;
    // Unlike a project path, this one must exist in full, since canonical fails on a missing
    // component.
    fs::path real = fs::canonical(fs::path(path), failure);
    if (failure)
        return fail(404, describe_os_error("canonical", fs::path(path), failure));
    QM_TRY(fence.check(real));
    return real;
}

Reply<OpenedFile> open_resolved_file(fs::path const& root, fs::path const& real, DataFolderFence const& fence)
{
    auto file = QM_TRY(open_file_beneath(root, real.lexically_relative(root)));
    // The check runs on the very descriptor that is returned, so the file judged is the file read,
    // whatever has happened to its name.
    QM_TRY(fence.check_opened(file));
    return file;
}

Reply<OpenedFile> open_project_file(ProjectPath const& path, DataFolderFence const& fence)
{
    return open_resolved_file(path.root, path.real, fence);
}

}

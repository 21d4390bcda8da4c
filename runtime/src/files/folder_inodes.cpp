#include "files/folder_inodes.h"

#include "files/project_paths.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace qm {

namespace {

    // What changes the names in a folder; the contents of files change no inode.
    constexpr std::uint32_t WATCHED = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
        | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

    struct ListingCloser {
        void operator()(DIR* listing) const { ::closedir(listing); }
    };

}

FolderInodes::FolderInodes(fs::path folder, std::size_t max_depth)
    : m_root(std::move(folder))
    , m_max_depth(max_depth)
{
}

FolderInodes::~FolderInodes()
{
    if (m_watch >= 0)
        ::close(m_watch);
}

bool FolderInodes::holds(dev_t device, ino_t inode)
{
    std::lock_guard lock(m_mutex);
    if (!m_current || !follow_changes())
        rebuild();
    return m_names_per_file.contains({ device, inode });
}

void FolderInodes::clear()
{
    if (m_watch >= 0)
        ::close(m_watch);
    m_watch = -1;
    m_next_unwatched = -1;
    m_folders.clear();
    m_names_per_file.clear();
}

void FolderInodes::rebuild()
{
    clear();
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_current = m_watch >= 0;
    add_folder(m_root, 0);
}

// NB: the folder is watched before it is read, so that nothing that changes meanwhile is missed.
void FolderInodes::add_folder(fs::path const& path, std::size_t depth)
{
    int watch = m_watch >= 0 ? ::inotify_add_watch(m_watch, path.c_str(), WATCHED) : -1;
    if (watch < 0) {
        // A folder that is gone, or that cannot be read, has no entries to take. Any other failure
        // (no watch left) leaves the folder read but not followed: the next question reads all again.
        if (m_watch >= 0 && (errno == ENOENT || errno == ENOTDIR || errno == EACCES))
            return;
        m_current = false;
        watch = m_next_unwatched--;
    }
    std::unique_ptr<DIR, ListingCloser> listing(::opendir(path.c_str()));
    if (!listing)
        return;
    auto& folder = m_folders[watch];
    // NB: a folder already taken under this watch (moved within the tree) is read afresh.
    for (auto const& [name, key] : folder.names)
        count(key, -1);
    folder = { path, depth, {} };
    std::vector<std::string> subfolders;
    while (auto* entry = ::readdir(listing.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && note(folder, name))
            subfolders.push_back(std::move(name));
    }
    listing.reset();
    if (depth >= m_max_depth)
        return;
    for (auto const& name : subfolders)
        add_folder(path / name, depth + 1);
}

void FolderInodes::remove_folders_within(fs::path const& path)
{
    std::vector<int> removed;
    for (auto const& [watch, folder] : m_folders) {
        if (is_inside(path, folder.path))
            removed.push_back(watch);
    }
    for (int watch : removed) {
        for (auto const& [name, key] : m_folders.at(watch).names)
            count(key, -1);
        m_folders.erase(watch);
        if (watch >= 0)
            ::inotify_rm_watch(m_watch, watch);
    }
}

// NB: by the entry's status rather than the listing's inode number, which some file systems
// (overlays) report differently.
bool FolderInodes::note(Folder& folder, std::string const& name)
{
    ++m_entries_read;
    struct stat status { };
    if (::fstatat(AT_FDCWD, (folder.path / name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        forget(folder, name);
        return false;
    }
    Key key { status.st_dev, status.st_ino };
    auto [entry, added] = folder.names.try_emplace(name, key);
    if (!added && entry->second != key) {
        count(entry->second, -1);
        entry->second = key;
        added = true;
    }
    if (added)
        count(key, 1);
    return S_ISDIR(status.st_mode);
}

void FolderInodes::forget(Folder& folder, std::string const& name)
{
    if (auto entry = folder.names.find(name); entry != folder.names.end()) {
        count(entry->second, -1);
        folder.names.erase(entry);
    }
}

void FolderInodes::count(Key key, int change)
{
    auto& names = m_names_per_file[key];
    names += static_cast<std::size_t>(change);
    if (names == 0)
        m_names_per_file.erase(key);
}

bool FolderInodes::follow_changes()
{
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        auto length = ::read(m_watch, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return m_current;
        if (length <= 0)
            return false;
        for (char* at = buffer; at < buffer + length;) {
            auto const& event = *reinterpret_cast<inotify_event const*>(at);
            at += sizeof(inotify_event) + event.len;
            // Events were lost, or the tree's own folder went: it is read again whole.
            auto found = m_folders.find(event.wd);
            bool root_gone = (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0
                && found != m_folders.end() && found->second.path == m_root;
            if ((event.mask & IN_Q_OVERFLOW) || root_gone)
                return false;
            if (found == m_folders.end())
                continue;
            auto& folder = found->second;
            if (event.mask & IN_IGNORED) {
                remove_folders_within(folder.path);
                continue;
            }
            if (event.len == 0)
                continue;
            std::string name = event.name;
            auto path = folder.path / name;
            if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
                if (event.mask & IN_ISDIR)
                    remove_folders_within(path);
                // NB: removing folders leaves this one: `folder` is still valid.
                forget(m_folders.at(event.wd), name);
            } else if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                auto depth = folder.depth;
                if (note(folder, name) && depth < m_max_depth) {
                    remove_folders_within(path);
                    add_folder(path, depth + 1);
                }
            }
        }
    }
}

}

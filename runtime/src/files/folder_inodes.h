#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace qm {

/// The (device, inode) of every entry of a folder tree, whoever changes it: the tree is read once,
/// when first asked, and from then on only what the system reports as changed (inotify) is read
/// again, so that asking costs the same whatever the tree holds. Where the system watches no more
/// folders, every question reads the whole tree again.
class FolderInodes {
public:
    /// `max_depth`: how many folders deep entries are taken (the folder's own entries are at 0).
    explicit FolderInodes(std::filesystem::path folder, std::size_t max_depth);
    ~FolderInodes();
    FolderInodes(FolderInodes const&) = delete;
    FolderInodes& operator=(FolderInodes const&) = delete;

    /// Whether the tree holds the file `device`/`inode` under some name. Any thread may ask.
    bool holds(dev_t device, ino_t inode);

    /// The entries whose status has been read so far: what answering has cost.
    std::uint64_t entries_read() const { return m_entries_read; }

private:
    struct Key {
        dev_t device;
        ino_t inode;
        bool operator==(Key const&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(Key const& key) const
        {
            return std::hash<std::uint64_t>()(
                static_cast<std::uint64_t>(key.device) * 0x9e3779b97f4a7c15ULL ^ static_cast<std::uint64_t>(key.inode));
        }
    };
    /// A folder of the tree that is read, by its watch.
    struct Folder {
        std::filesystem::path path;
        std::size_t depth;
        std::unordered_map<std::string, Key> names;
    };

    void rebuild();
    void clear();
    void add_folder(std::filesystem::path const& path, std::size_t depth);
    void remove_folders_within(std::filesystem::path const& path);
    /// Reads the entry's status again; true when it is a folder.
    bool note(Folder&, std::string const& name);
    void forget(Folder&, std::string const& name);
    void count(Key, int change);
    /// Reads what changed since the last question; false when the tree must be read again whole.
    bool follow_changes();

    std::filesystem::path m_root;
    std::size_t m_max_depth;
    std::mutex m_mutex;
    int m_watch = -1;
    /// The keys of folders read without a watch.
    int m_next_unwatched = -1;
    /// Whether the index is whole and every folder in it is watched.
    bool m_current {};
    std::unordered_map<int, Folder> m_folders;
    std::unordered_map<Key, std::size_t, KeyHash> m_names_per_file;
    std::atomic<std::uint64_t> m_entries_read {};
};

}

/*
 * Creates, replaces, renames and deletes project entries through an open descriptor of the folder
 * that holds them. A caller first gets an EntryPlace from file_place or entry_place, which open
 * the folder and check where it is now, and then passes it to the operation that acts on the name.
 * The stored folder path serves messages and notes, while the changes go through the descriptor. A
 * file is normally written to a temporary beside it and renamed into place; writing in place is
 * the fallback where a new file would lose the old one's other names or its owner.
 */
#include "files/project_writes.h"

#include "base/random.h"
#include "files/os_error.h"
#include "files/text_files.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace qm {

namespace {

    // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
    // out of programs started with exec.
    constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

    std::unexpected<ApiFailure> changed_into_link(fs::path const& path)
    {
        return fail(403,
            fmt::format(
                "{} changed into a link, or leads through one, since it was checked", path.filename().string()));
    }

    // Where an open file or folder is now.
    std::optional<fs::path> where_now(int fd)
    {
        std::error_code failure;
        auto now = fs::read_symlink(fmt::format("/proc/self/fd/{}", fd), failure);
        if (failure || !now.is_absolute())
            return std::nullopt;
        return now;
    }

    // Opens the folder at `relative` beneath `root` (following no link), making the missing ones
    // when asked to, each in the one before it.
    OpenAttempt open_folder(fs::path const& root, fs::path const& relative, MissingFolders missing)
    {
        auto attempt = open_beneath(root, relative, FOLDER_FLAGS);
        // Only a missing folder, and only when creation was asked for, leads on to the walk below;
        // any other error goes back as it is.
        if (attempt.fd || attempt.error_number != ENOENT || missing == MissingFolders::Refused)
            return attempt;
        // The walk starts from the root, which must exist already: only folders beneath it are
        // made.
        auto folder = open_beneath(root, "", FOLDER_FLAGS);
        if (!folder.fd)
            return folder;
        for (auto const& part : relative) {
            auto const& name = part.native();
            if (name.empty() || name == ".")
                continue;
            // open_place turns EXDEV into the same 403 as a link on the way.
            if (name == "..")
                return { {}, EXDEV };
            // Each step looks up a single name in a folder already held open, so renaming a folder
            // further up does not redirect the walk.
            UniqueFd next(::openat(folder.fd.get(), name.c_str(), FOLDER_FLAGS | O_NOFOLLOW));
            if (!next && errno == ENOENT) {
                // EEXIST is no failure: the name was made by someone else after the open above.
                // The second open then decides whether it is a folder.
                if (::mkdirat(folder.fd.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                    return { {}, errno };
                next = UniqueFd(::openat(folder.fd.get(), name.c_str(), FOLDER_FLAGS | O_NOFOLLOW));
            }
            if (!next) {
                // With O_DIRECTORY and O_NOFOLLOW together, Linux reports a link as ENOTDIR, the
                // same as a plain file. The entry is therefore looked at, and a link is reported
                // as ELOOP so that it gets the 403. The error number is saved first because
                // fstatat may overwrite errno.
                int error_number = errno;
                struct stat status { };
                if (::fstatat(folder.fd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISLNK(status.st_mode))
                    error_number = ELOOP;
                return { {}, error_number };
            }
            folder.fd = std::move(next);
        }
        return folder;
    }

    // The folder `real` (links resolved, inside the project `root`), open.
    Reply<EntryPlace> open_place(fs::path const& root, fs::path const& real, std::string name,
        DataFolderFence const& fence, MissingFolders missing)
    {
        auto relative = real.lexically_relative(root);
        // lexically_relative gives "." when `real` is the root itself; that is passed on as an
        // empty path, the form open_folder also uses for the root.
        auto attempt = open_folder(root, relative == "." ? fs::path() : relative, missing);
        if (!attempt.fd) {
            // ELOOP and EXDEV mean that the path no longer is what was checked, so they are
            // refusals rather than server errors.
            switch (attempt.error_number) {
            case ELOOP:
            case EXDEV:
                return changed_into_link(real);
            case ENOTDIR:
                return fail(400, describe_os_error("open", real.string(), ENOTDIR));
            case ENOENT:
                return fail_not_found(fmt::format("The folder {} does not exist", real.string()));
            default:
                return fail(500, describe_os_error("open", real.string(), attempt.error_number));
            }
        }
        // A folder that was moved since it was open is changed where it is now, which must still be
        // in the project and outside the data folder.
        auto now = where_now(attempt.fd.get()).value_or(real);
        // `now` is also what becomes folder_path, so that messages and the note of a save name the
        // folder where it is, not where it was when the request was resolved.
        if (!is_inside(root, now))
            return fail(403, fmt::format("{} was moved out of the project folder", real.filename().string()));
        QM_TRY(fence.check(now));
        return EntryPlace { std::move(attempt.fd), std::move(now), std::move(name) };
    }

    // Gives `from` the name `to` in the folder, only where nothing has that name yet.
    int rename_without_replacing(int folder, char const* from, char const* to)
    {
        // With RENAME_NOREPLACE the kernel tests the name and renames in one step, so a name taken
        // in the meantime gives EEXIST instead of being overwritten. Only EINVAL leads to the
        // fallback.
        if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL)
            return errno;
        // A file system without RENAME_NOREPLACE: a new hard link fails as well where the name is
        // taken. A folder takes no hard link; it is renamed where nothing has the name just now.
        if (::linkat(folder, from, folder, to, 0) == 0)
            return ::unlinkat(folder, from, 0) == 0 ? 0 : errno;
        // linkat gives EPERM for a folder, and also on a file system that has no hard links; both
        // go on to the lookup and the plain rename.
        if (errno != EPERM)
            return errno;
        struct stat status { };
        if (::fstatat(folder, to, &status, AT_SYMLINK_NOFOLLOW) == 0)
            return EEXIST;
        return ::renameat(folder, from, folder, to) == 0 ? 0 : errno;
    }

    // Writes the bytes into the file at the place itself, after checking what it is by the
    // descriptor that is written.
    Reply<void> write_in_place(EntryPlace const& place, std::string_view bytes, DataFolderFence const& fence)
    {
        // O_TRUNC is left out on purpose: the file must keep its content until the descriptor has
        // passed the checks below. O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOCTTY
        // keeps a terminal from becoming the controlling one.
        UniqueFd fd(::openat(
            place.folder.get(), place.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        if (!fd) {
            if (errno == ELOOP)
                return changed_into_link(place.path());
            return fail(errno == EACCES || errno == EPERM ? 403 : 500, describe_os_error("open", place.path()));
        }
        struct stat status { };
        if (::fstat(fd.get(), &status) != 0)
            return fail(500, describe_os_error("fstat", place.path()));
        if (!S_ISREG(status.st_mode))
            return fail(400, fmt::format("{} is not a file", place.name));
        // The device, inode and link count come from the same fstat that tested the type, and are
        // what check_opened compares. The descriptor belongs to `file` from here on.
        OpenedFile file { std::move(fd), static_cast<std::uintmax_t>(status.st_size), status.st_dev, status.st_ino,
            status.st_nlink };
        QM_TRY(fence.check_opened(file));
        // Truncating must follow check_opened: a hard link to one of the data folder's files would
        // otherwise be emptied before it is refused.
        if (::ftruncate(file.fd.get(), 0) != 0)
            return fail(500, describe_os_error("ftruncate", place.path()));
        QM_TRY(write_synced(file.fd.get(), bytes, place.path()));
        return {};
    }

    // closedir also closes the descriptor that the listing was made from.
    struct EmptiedListingCloser {
        void operator()(DIR* listing) const { ::closedir(listing); }
    };

    // A folder being emptied: its listing, and its name in the folder above.
    struct Emptying {
        std::unique_ptr<DIR, EmptiedListingCloser> listing;
        std::string name;
    };

    // Returns null when the folder cannot be opened. O_NOFOLLOW keeps a link to a folder from
    // being entered and its target emptied. fdopendir takes over the descriptor when it succeeds,
    // so it is closed by hand only when it fails.
    std::unique_ptr<DIR, EmptiedListingCloser> open_listing(int folder, char const* name)
    {
        int fd = ::openat(folder, name, FOLDER_FLAGS | O_NOFOLLOW);
        if (fd < 0)
            return nullptr;
        std::unique_ptr<DIR, EmptiedListingCloser> listing(::fdopendir(fd));
        if (!listing)
            ::close(fd);
        return listing;
    }

}

Reply<EntryPlace> file_place(ProjectPath const& path, DataFolderFence const& fence, MissingFolders missing)
{
    // For the root, the parent of `real` would lie outside the project.
    if (path.relative == ".")
        return fail(400, "The project folder itself is no file");
    return open_place(path.root, path.real.parent_path(), path.real.filename().string(), fence, missing);
}

Reply<EntryPlace> entry_place(ProjectPath const& path, DataFolderFence const& fence)
{
    std::error_code failure;
    // Only the links of the parent are resolved, and the last name stays as given. For l/b, where
    // l links to the folder c, the folder is c and the name is b.
    auto folder = fs::canonical(path.absolute.parent_path(), failure);
    if (failure)
        return fail_not_found(describe_os_error("canonical", path.absolute.parent_path(), failure));
    // A request for the project folder itself ends here too, since its parent lies above the root.
    if (!is_inside(path.root, folder))
        return fail(403, "The path leads outside the project folder");
    QM_TRY(fence.check(folder));
    return open_place(path.root, folder, path.absolute.filename().string(), fence, MissingFolders::Refused);
}

Reply<std::optional<OpenedFile>> open_existing_file(EntryPlace const& place, DataFolderFence const& fence)
{
    UniqueFd fd(
        ::openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) {
        // A missing file is an ordinary answer, an empty optional in a successful reply, so that a
        // caller can tell it from a refusal.
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == ELOOP)
            return changed_into_link(place.path());
        return fail(errno == EACCES || errno == EPERM ? 403 : 500, describe_os_error("open", place.path()));
    }
    struct stat status { };
    // A folder opens for reading without an error, so it has to be told from a file here.
    if (::fstat(fd.get(), &status) == 0 && !S_ISREG(status.st_mode))
        return fail(400, fmt::format("{} is not a file", place.name));
    auto file = QM_TRY(opened_file(std::move(fd), place.path()));
    QM_TRY(fence.check_opened(file));
    return file;
}

// The order of steps matters: look at the existing file, flush the note, create the temporary,
// copy mode and owner, write and flush, rename, remove the note. A crash right after the note
// leaves a note that names nothing, which does no harm; with the temporary made first, a crash
// could leave a file that no note names.
Reply<void> write_project_file(EntryPlace const& place, std::string_view bytes, Replacing replacing,
    fs::path const& data_dir, DataFolderFence const& fence)
{
    int folder = place.folder.get();
    struct stat existing { };
    bool exists = false;
    // With Replacing::Refused nothing is looked up here: the rename at the end finds out whether
    // the name is taken.
    if (replacing == Replacing::Allowed) {
        if (::fstatat(folder, place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(existing.st_mode))
                return changed_into_link(place.path());
            if (!S_ISREG(existing.st_mode))
                return fail(400, fmt::format("{} is not a file", place.name));
            exists = true;
        } else if (errno != ENOENT) {
            return fail(500, describe_os_error("fstatat", place.path()));
        }
    }
    // Replacing a file needs only the right to write its folder.
    if (auto refusal = exists ? read_only_refusal(folder, place.name.c_str(), existing, place.path()) : std::nullopt)
        return fail(403, *refusal);
    // A rename would part this name from the others: with a and b naming one inode, replacing a
    // would leave b with the old content. Writing in place changes what both names show.
    if (exists && existing.st_nlink > 1)
        return write_in_place(place, bytes, fence);

    // The temporary waits beside the file (the same file system), under a name the tree hides and
    // with a note, written first, that lets the next start remove it.
    auto token = random_token().substr(0, 16);
    // The temporary and its note share one token. Both are created with O_EXCL, so a token already
    // in use makes the save fail rather than overwrite another's files.
    auto temporary = std::string(SAVE_TEMPORARY_PREFIX) + token;
    auto note = save_notes_folder(data_dir) / token;
    {
        UniqueFd note_fd(open_in_temporary_folder(save_notes_folder(data_dir),
            [&] { return ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); }));
        if (!note_fd)
            return fail(500, describe_os_error("open", note));
        // The note holds the temporary's full path, which prepare_temporary_folder reads back, and
        // it is on disk before the temporary exists.
        if (auto noted = write_synced(note_fd.get(), (place.folder_path / temporary).string(), note); !noted) {
            ::unlink(note.c_str());
            return fail(500, noted.error());
        }
    }
    // Meant for failures once the temporary exists; the earlier ones remove just the note.
    auto forget = [&] {
        ::unlinkat(folder, temporary.c_str(), 0);
        ::unlink(note.c_str());
    };

    UniqueFd fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd) {
        // Saved because unlink may overwrite errno.
        int error_number = errno;
        ::unlink(note.c_str());
        return fail(error_number == EACCES || error_number == EPERM ? 403 : 500,
            describe_os_error("open", (place.folder_path / temporary).string(), error_number));
    }
    // The new file keeps the mode and owner of the one it replaces.
    Result<void> written;
    // The mode is set explicitly because the umask has already cut the one given to openat: under
    // umask 022 a replaced file of mode 0664 would otherwise come back as 0644.
    if (exists && ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
        written = error(describe_os_error("fchmod", place.path()));
    // No chown is needed for a new file or where user and group already match. Otherwise its
    // success decides, and an unprivileged process is commonly refused.
    bool owner_kept = !exists || (existing.st_uid == ::geteuid() && existing.st_gid == ::getegid())
        || ::fchown(fd.get(), existing.st_uid, existing.st_gid) == 0;
    // The bytes are not written when the owner could not be kept, as that temporary is about to be
    // dropped.
    if (written && owner_kept)
        written = write_synced(fd.get(), bytes, place.path());
    fd.reset();
    if (written && !owner_kept) {
        forget();
        return write_in_place(place, bytes, fence);
    }
    if (!written) {
        forget();
        return fail(500, written.error());
    }
    if (replacing == Replacing::Allowed) {
        if (::renameat(folder, temporary.c_str(), folder, place.name.c_str()) != 0) {
            // The message is built before forget runs, since its calls may overwrite errno.
            auto failure = describe_os_error("rename", place.path());
            forget();
            return fail(500, failure);
        }
    } else if (int failed = rename_without_replacing(folder, temporary.c_str(), place.name.c_str()); failed != 0) {
        forget();
        // The name may have been taken before the call or while the bytes were being written;
        // either way the entry that holds it is untouched.
        if (failed == EEXIST)
            return fail(409, fmt::format("{} already exists", place.name));
        return fail(500, describe_os_error("rename", place.path().string(), failed));
    }
    ::unlink(note.c_str());
    return {};
}

Reply<void> rename_entry(EntryPlace const& place, std::string const& new_name)
{
    int failed = rename_without_replacing(place.folder.get(), place.name.c_str(), new_name.c_str());
    // Nothing is replaced, not even an empty folder, and a new name equal to the present one
    // counts as taken too.
    if (failed == EEXIST || failed == ENOTEMPTY)
        return fail(409, fmt::format("{} already exists", new_name));
    if (failed == ENOENT)
        return fail_not_found(fmt::format("{} does not exist", place.name));
    if (failed != 0)
        return fail(500, describe_os_error("rename", place.path().string(), failed));
    return {};
}

Reply<void> remove_entry(EntryPlace const& place)
{
    int folder = place.folder.get();
    struct stat status { };
    if (::fstatat(folder, place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno == ENOENT ? 404 : 500, describe_os_error("fstatat", place.path()));
    // The status was read without following links, so a link to a folder is unlinked here and its
    // target stays.
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(folder, place.name.c_str(), 0) != 0)
            return fail(500, describe_os_error("unlink", place.path()));
        return {};
    }

    // Depth first, each folder open from the one that holds it, without recursion: a deep tree
    // holds one descriptor a level and no stack.
    std::vector<Emptying> emptying;
    auto first = open_listing(folder, place.name.c_str());
    if (!first)
        return fail(500, describe_os_error("open", place.path()));
    emptying.push_back({ std::move(first), place.name });
    std::optional<std::string> failure;
    // Only the first failure is kept while the deletion goes on. A child that stays makes the
    // rmdir of every folder above it fail too, and those later errors would hide the cause.
    auto note_failure = [&](char const* call, std::string const& name) {
        if (!failure)
            failure = describe_os_error(call, name, errno);
    };
    // The last element is the folder being read. A subfolder is pushed and emptied before reading
    // goes on; a folder read to its end is popped and removed from the one above. For a holding b,
    // which holds g: push b, unlink g, remove b, remove a.
    while (!emptying.empty()) {
        auto& current = emptying.back();
        int current_fd = ::dirfd(current.listing.get());
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        auto* entry = ::readdir(current.listing.get());
        if (!entry) {
            if (errno != 0)
                note_failure("readdir", current.name);
            // The name is moved out first because pop_back destroys `current`, closing its
            // listing.
            auto name = std::move(current.name);
            emptying.pop_back();
            // The folder above is now the last in the stack or, for the first one, the folder of
            // the place.
            int above = emptying.empty() ? folder : ::dirfd(emptying.back().listing.get());
            if (::unlinkat(above, name.c_str(), AT_REMOVEDIR) != 0)
                note_failure("rmdir", name);
            continue;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat child { };
        if (::fstatat(current_fd, name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) {
            note_failure("fstatat", name);
            continue;
        }
        if (!S_ISDIR(child.st_mode)) {
            if (::unlinkat(current_fd, name.c_str(), 0) != 0)
                note_failure("unlink", name);
            continue;
        }
        // The push may move the vector's elements, so `current` must not be used after it.
        if (auto listing = open_listing(current_fd, name.c_str()))
            emptying.push_back({ std::move(listing), std::move(name) });
        else
            note_failure("open", name);
    }
    if (failure)
        return fail(500, *failure);
    return {};
}

}

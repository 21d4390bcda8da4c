/*
 * Opens files beneath a folder while refusing links on the way, and reads them through the
 * descriptor. open_beneath tries openat2 first and walks name by name only where that call is
 * unavailable; both report a link as ELOOP, so callers need not know which one ran.
 * open_file_beneath turns the error numbers into replies and hands the descriptor to opened_file,
 * which checks the type and records the status; open_own_file shares that last step.
 */
#include "files/opened_file.h"

#include "common/result.h"
#include "files/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace qm {

namespace {

    // NB: non-blocking, so that a FIFO put where a file was expected does not hold the worker
    // until some writer opens it; regular files ignore the flag.
    constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

    int open_resolving(int folder, char const* path, int flags, std::uint64_t resolve)
    {
        // The mode stays zero, which the kernel requires of an openat2 that creates nothing.
        open_how how {};
        how.flags = static_cast<std::uint64_t>(flags);
        how.resolve = resolve;
        long fd = -1;
        do
            fd = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
        while (fd < 0 && errno == EINTR);
        return static_cast<int>(fd);
    }

    // Older kernels have no openat2; container filters refuse it with EPERM or ENOSYS.
    bool lacks_openat2(int error_number) { return error_number == ENOSYS || error_number == EPERM; }

    std::vector<std::string> names_of(fs::path const& path)
    {
        std::vector<std::string> names;
        for (auto const& part : path.relative_path())
            names.push_back(part.native());
        return names;
    }

    OpenAttempt open_with_openat2(fs::path const& root, fs::path const& relative, int flags)
    {
        // RESOLVE_BENEATH is left out here because it refuses absolute paths. O_PATH gives a
        // handle that serves only as the starting point of the next open and needs no read
        // permission on the folder.
        UniqueFd folder(open_resolving(AT_FDCWD, root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, RESOLVE_NO_SYMLINKS));
        if (!folder)
            return { {}, errno };
        // An empty relative path means the root folder itself, hence the ".".
        UniqueFd opened(open_resolving(folder.get(), relative.empty() ? "." : relative.c_str(), flags,
            RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS));
        if (!opened)
            return { {}, errno };
        return { std::move(opened), 0 };
    }

    // The error of an O_NOFOLLOW open of `name` in `folder`: ELOOP for a link, which an open that
    // asks for a folder reports as ENOTDIR.
    int nofollow_error(int folder, char const* name, int error_number)
    {
        struct stat status { };
        if (error_number == ENOTDIR && ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(status.st_mode))
            return ELOOP;
        return error_number;
    }

    // O_NOFOLLOW guards only the last name of a path, so each name gets an open of its own,
    // relative to the folder before it. For root /srv/data and relative a/b.txt, it opens srv,
    // data and a as folders, then b.txt with the caller's flags.
    OpenAttempt open_by_walking(fs::path const& root, fs::path const& relative, int flags)
    {
        auto names = names_of(root);
        for (auto const& name : relative)
            names.push_back(name.native());
        UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            return { {}, errno };
        // No names means "/" itself is wanted, which only a caller asking for a folder may have.
        if (names.empty()) {
            if ((flags & O_DIRECTORY) == 0)
                return { {}, EISDIR };
            UniqueFd top(::open("/", flags));
            // Taken before the move, after which top would no longer hold the descriptor to test.
            int error_number = top ? 0 : errno;
            return { std::move(top), error_number };
        }
        for (std::size_t index = 0; index + 1 < names.size(); ++index) {
            // O_NOFOLLOW does not stop "..", so it is refused by name. This is stricter than
            // openat2, which gives EXDEV only for a ".." that leaves the root.
            if (names[index] == "." || names[index] == "..")
                return { {}, EXDEV };
            UniqueFd next(::openat(folder.get(), names[index].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next)
                return { {}, nofollow_error(folder.get(), names[index].c_str(), errno) };
            folder = std::move(next);
        }
        if (names.back() == "." || names.back() == "..")
            return { {}, EXDEV };
        UniqueFd opened(::openat(folder.get(), names.back().c_str(), flags | O_NOFOLLOW));
        if (!opened)
            return { {}, nofollow_error(folder.get(), names.back().c_str(), errno) };
        return { std::move(opened), 0 };
    }

}

OpenAttempt open_beneath(fs::path const& root, fs::path const& relative, int flags)
{
    auto attempt = open_with_openat2(root, relative, flags);
    // Only a missing or filtered openat2 leads to the walk; a refusal such as ELOOP or EXDEV
    // stands.
    if (!attempt.fd && lacks_openat2(attempt.error_number))
        attempt = open_by_walking(root, relative, flags);
    return attempt;
}

Reply<OpenedFile> open_file_beneath(fs::path const& root, fs::path const& relative)
{
    auto path = root / relative;
    auto attempt = open_beneath(root, relative, READ_FLAGS);
    if (!attempt.fd) {
        switch (attempt.error_number) {
        case ELOOP:
        case EXDEV:
            return fail(403,
                fmt::format(
                    "{} changed into a link, or leads through one, since it was checked", path.filename().string()));
        // A read-only open of a folder succeeds, so this comes from the walk when the path is "/"
        // itself; other folders are turned away in opened_file.
        case EISDIR:
            return fail(404, "Not a file: " + path.filename().string());
        default:
            return fail(404, describe_os_error("open", path.string(), attempt.error_number));
        }
    }
    return opened_file(std::move(attempt.fd), path);
}

Reply<OpenedFile> opened_file(UniqueFd fd, fs::path const& path)
{
    struct stat status { };
    // Asks the descriptor rather than the path, so the type, size and inode belong to the file
    // that is open, even if the name now leads elsewhere.
    if (::fstat(fd.get(), &status) != 0)
        return fail(404, describe_os_error("fstat", path));
    if (!S_ISREG(status.st_mode))
        return fail(404, "Not a file: " + path.filename().string());
    return OpenedFile { std::move(fd), static_cast<std::uintmax_t>(status.st_size), status.st_dev, status.st_ino,
        status.st_nlink };
}

Reply<OpenedFile> open_own_file(fs::path const& path)
{
    // Only the last name is guarded here: links among the folders before it are followed. A link
    // as the last name gives 404, not the 403 of open_file_beneath.
    UniqueFd fd(::open(path.c_str(), READ_FLAGS | O_NOFOLLOW));
    if (!fd)
        return fail(404, describe_os_error("open", path));
    return opened_file(std::move(fd), path);
}

Result<std::string> read_opened_file(OpenedFile const& file, std::uintmax_t offset, std::size_t length)
{
    std::string bytes(length, '\0');
    std::size_t got = 0;
    // pread may return less than asked, so it is repeated until the length is reached or it
    // returns 0 at the end of the file. With 10 bytes in the file, offset 6 and length 8, one read
    // gives 4, the next 0, and the result is cut to 4.
    while (got < length) {
        auto count = ::pread(file.fd.get(), bytes.data() + got, length - got, static_cast<off_t>(offset + got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return error(describe_os_error("pread", "an opened file", errno));
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    bytes.resize(got);
    return bytes;
}

}

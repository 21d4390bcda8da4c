/*
 * Writes, reads, probes and removes files through plain system calls, taking the error text from
 * errno right after the failed call. Replacing a file keeps a fixed order: clear the old sibling,
 * create, set the mode, write, sync, rename. A failure before the rename leaves the target as it
 * was.
 */
#include "platform/os/files.h"

#include "common/text.h"
#include "platform/os/os_error.h"
#include "platform/os/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

    Result<void> write_all(int fd, std::string_view bytes)
    {
        // One write may take only part of the bytes: if 4096 of 10000 go out, that prefix is
        // dropped and the next pass offers the other 5904.
        while (!bytes.empty()) {
            auto written = ::write(fd, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return error(last_os_error_text());
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

}

Result<void> write_file_via_temp(std::filesystem::path const& target, std::string_view bytes, mode_t permissions)
{
    std::string name = target.filename().string();
    // A path such as "dir/" has an empty file name, which would give the temporary file the bare
    // name ".tmp".
    if (name.empty() || !is_valid_utf8(name))
        return error("Unable to resolve update file name");
    auto temporary = target;
    temporary.replace_filename(name + ".tmp");

    if (path_exists(temporary))
        QM_TRY(remove_file(temporary));
    UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions));
    if (!file)
        return error(last_os_error_text());
    // The creation mode passes through the umask; the caller asked for these exact bits.
    if (::fchmod(file.get(), permissions) != 0)
        return error(last_os_error_text());
    QM_TRY(write_all(file.get(), bytes));
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(file.get()) != 0)
        return error(last_os_error_text());
    // NB: rename replaces an existing target atomically, so the target is never absent.
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return error(last_os_error_text());
    return {};
}

Result<std::string> read_whole_file(std::filesystem::path const& path)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return error(last_os_error_text());
    std::string content;
    char buffer[65536];
    while (true) {
        auto received = ::read(file.get(), buffer, sizeof buffer);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return error(last_os_error_text());
        }
        // Only zero bytes mean the end of the file; a short read just leads to another pass.
        if (received == 0)
            return content;
        content.append(buffer, static_cast<std::size_t>(received));
    }
}

bool path_exists(std::filesystem::path const& path)
{
    struct stat metadata;
    return ::stat(path.c_str(), &metadata) == 0;
}

Result<void> remove_file(std::filesystem::path const& path)
{
    if (::unlink(path.c_str()) != 0)
        return error(last_os_error_text());
    return {};
}

}

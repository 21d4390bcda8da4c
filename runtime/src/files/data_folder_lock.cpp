/*
 * Makes the data folder if needed, opens it and takes an exclusive flock on that descriptor, which
 * the caller then owns.
 */
#include "files/data_folder_lock.h"

#include "files/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>

namespace qm {

Result<UniqueFd> lock_data_folder(std::filesystem::path const& data_dir)
{
    std::error_code failure;
    std::filesystem::create_directories(data_dir, failure);
    if (failure)
        return error(describe_os_error("create_directories", data_dir, failure));
    UniqueFd folder(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return error(describe_os_error("open", data_dir));
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting for its
    // holder.
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return error(fmt::format("Another runtime uses the data folder {}", data_dir.string()));
        return error(describe_os_error("flock", data_dir));
    }
    return folder;
}

}

/*
 * Resolves the /proc/self/exe link, so the answer depends on neither argv[0] nor the working
 * directory; /opt/a/b gives the folder /opt/a.
 */
#include "platform/os/paths.h"

#include "platform/os/os_error.h"

namespace qm {

Result<std::filesystem::path> executable_path()
{
    std::error_code failure;
    auto path = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure)
        return error("Unable to find the running executable: " + os_error_text(failure));
    return path;
}

Result<std::filesystem::path> executable_directory()
{
    auto path = QM_TRY(executable_path());
    return path.parent_path();
}

}

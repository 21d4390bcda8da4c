/*
 * Words a failed system call as one line, such as "open(/x): No such file or directory (os error
 * 2)".
 */
#include "files/os_error.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace qm {

std::string describe_os_error(std::string_view call, std::string_view subject, int error_number)
{
    return fmt::format("{}({}): {} (os error {})", call, subject, std::strerror(error_number), error_number);
}

std::string describe_os_error(std::string_view call, std::filesystem::path const& path, std::error_code failure)
{
    return fmt::format("{}({}): {} (os error {})", call, path.string(), failure.message(), failure.value());
}

// Call this directly after the failed call: another call in between may change errno.
std::string describe_os_error(std::string_view call, std::filesystem::path const& path)
{
    return describe_os_error(call, path.string(), errno);
}

}

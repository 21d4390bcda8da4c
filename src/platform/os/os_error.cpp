/*
 * Joins the system's message and the number, so on Linux ENOENT reads "No such file or directory
 * (os error 2)".
 */
#include "platform/os/os_error.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace qm {

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

std::string os_error_text(std::error_code const& code)
{
    return fmt::format("{} (os error {})", code.message(), code.value());
}

std::string last_os_error_text() { return os_error_text(errno); }

}

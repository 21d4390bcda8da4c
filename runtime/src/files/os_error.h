#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace qm {

/// "{call}({subject}): {message} (os error {number})": how a failed system call is reported.
std::string describe_os_error(std::string_view call, std::string_view subject, int error_number);
std::string describe_os_error(std::string_view call, std::filesystem::path const&, std::error_code);
/// The same for the error in `errno`.
std::string describe_os_error(std::string_view call, std::filesystem::path const&);

}

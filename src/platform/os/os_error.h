#pragma once

#include <string>
#include <system_error>

namespace qm {

/// "{system message} (os error {code})", the form every operating-system failure takes.
std::string os_error_text(int code);
std::string os_error_text(std::error_code const&);

/// The text for the calling thread's current errno.
std::string last_os_error_text();

}

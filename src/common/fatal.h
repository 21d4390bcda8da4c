#pragma once

#include <string_view>

namespace qm {

/// The exit code of every fatal stop of the shell.
inline constexpr int FATAL_EXIT_CODE = 101;

/// Ends the process in an orderly way: the message goes to standard error and
/// the process exits with FATAL_EXIT_CODE without running static destructors,
/// since worker threads may still be running.
[[noreturn]] void fatal(std::string_view message);

}

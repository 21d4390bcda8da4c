#pragma once

#include <string_view>

namespace qm {

/// The exit code of every fatal stop of the shell.
inline constexpr int FATAL_EXIT_CODE = 101;

/// Ends the process in an orderly way: the message goes to the fatal observer
/// (when one is set) and to standard error, and the process exits with
/// FATAL_EXIT_CODE without running static destructors, since worker threads
/// may still be running.
[[noreturn]] void fatal(std::string_view message);

/// Sees the message of a fatal stop before the process ends: the shell's log,
/// once it is open. Set before the threads that might stop fatally start.
void set_fatal_observer(void (*observer)(std::string_view message));

}

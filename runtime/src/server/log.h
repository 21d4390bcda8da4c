#pragma once

#include <string_view>

namespace qm {

/// Writes one line to standard output (which the shell records) and flushes it.
void log_line(std::string_view text);

/// Reports a fault that the runtime goes on despite: a line of the log, and the same on standard
/// error, which the shell records as a warning.
void log_fault(std::string_view text);

}

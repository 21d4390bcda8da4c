#pragma once

#include <string_view>

namespace qm {

/// Writes one line to standard output (which the shell records) and flushes it.
void log_line(std::string_view text);

}

#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qm {

/// Reads one environment variable as raw bytes; nothing when it is not set.
/// Start-up logic takes this as a parameter so that tests can hand it a table.
using EnvironmentLookup = std::function<std::optional<std::string>(char const* name)>;

/// The process's own environment.
std::optional<std::string> process_environment(char const* name);

}

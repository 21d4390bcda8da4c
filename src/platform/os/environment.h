#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm {

/// Reads one environment variable as raw bytes; nothing when it is not set.
/// Start-up logic takes this as a parameter so that tests can hand it a table.
using EnvironmentLookup = std::function<std::optional<std::string>(char const* name)>;

/// The process's own environment.
std::optional<std::string> process_environment(char const* name);

/// One variable given to a child process: name and value.
using EnvironmentVariable = std::pair<std::string, std::string>;

/// The process's own environment as "NAME=value" entries, with `overrides`
/// replacing the variables of the same name and added in their order. Reads
/// the environment without changing it, so it is safe once threads run.
std::vector<std::string> environment_with(std::vector<EnvironmentVariable> const& overrides);

}

#pragma once

#include "common/result.h"
#include "platform/os/environment.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

using FileReader = std::function<Result<std::string>(std::filesystem::path const&)>;

/// The script that end-to-end tests have the main page run from the start of every document: the file named
/// by `{prefix}_TEST_DRIVER`. Nothing, and nothing read, when the variable is unset or empty; an error when the
/// file cannot be read, so that a test never runs without its driver. Read once, at start.
Result<std::optional<std::string>> test_driver_script(
    std::string_view technical_prefix, EnvironmentLookup const&, FileReader const& read);

}

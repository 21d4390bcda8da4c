#pragma once

#include "common/json.h"
#include "store/database.h"

#include <optional>
#include <string_view>

namespace qm {

/// One stored setting (a JSON value under a fixed key), or nullopt when never written.
Result<std::optional<Json>> read_setting(Database&, std::string_view key);
Result<void> write_setting(Database&, std::string_view key, Json const& value);

}

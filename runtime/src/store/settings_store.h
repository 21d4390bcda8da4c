#pragma once

#include "common/json.h"
#include "secrets/secret_store.h"
#include "store/database.h"

#include <optional>
#include <string_view>
#include <vector>

namespace qm {

/// One stored setting (a JSON value under a fixed key), or nullopt when never written.
Result<std::optional<Json>> read_setting(Database&, std::string_view key);
Result<void> write_setting(Database&, std::string_view key, Json const& value);
/// Writes a setting together with changes of the keys that belong to it: all of it, or nothing.
Result<void> write_setting_with_secrets(
    Database&, SecretStore&, std::string_view key, Json const& value, std::vector<SecretChange> const&);

/// The share of the context window at which a conversation is compacted by itself, until the
/// settings name another.
inline constexpr double DEFAULT_AUTO_COMPACT_THRESHOLD = 0.85;
/// The threshold of the `context` settings, or the default when none (or no usable one) is stored.
Result<double> auto_compact_threshold(Database&);

}

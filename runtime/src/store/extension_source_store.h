#pragma once

#include "store/database.h"

#include <optional>
#include <string>

namespace qm {

/// How an installed skill or agent came to its folder ("local" for an install from a folder);
/// folders without a record were copied there by hand.
Result<std::optional<std::string>> find_extension_source(
    Database&, std::string_view kind, std::string_view scope, std::string_view project_id, std::string_view name);
Result<void> record_extension_source(Database&, std::string_view kind, std::string_view scope,
    std::string_view project_id, std::string_view name, std::string_view source);
Result<void> forget_extension_source(
    Database&, std::string_view kind, std::string_view scope, std::string_view project_id, std::string_view name);

}

#pragma once

#include <nlohmann/json.hpp>

namespace qm {

/// The shell keeps JSON keys in the order they were written: several answers and
/// stored records have a fixed key order.
using Json = nlohmann::ordered_json;

}

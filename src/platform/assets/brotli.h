#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace qm {

/// The bytes of a Brotli stream; an error for a damaged or truncated one.
Result<std::string> brotli_decompress(std::string_view compressed);

}

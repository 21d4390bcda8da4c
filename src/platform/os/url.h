#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace qm {

struct AbsoluteUrl {
    /// The URL in its normalised form.
    std::string text;
    /// Lowercase, without the colon.
    std::string scheme;
};

/// Parses an absolute URL; leading and trailing blanks and control characters
/// are ignored. The error text is the parser's description of the fault.
Result<AbsoluteUrl> parse_absolute_url(std::string_view);

}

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

/// Parses an absolute URL of any scheme; leading and trailing blanks and
/// control characters are ignored. The error text is the parser's description
/// of the fault. Update endpoints are read with it rather than with
/// parse_http_url(): a URL of another scheme must parse, so that its refusal is
/// the updater's own text, and a malformed one must say what is wrong with it.
Result<AbsoluteUrl> parse_absolute_url(std::string_view);

}

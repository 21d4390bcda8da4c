#pragma once

#include <string_view>

namespace qm {

/// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view);

/// The text without leading and trailing white space.
std::string_view trim(std::string_view);

}

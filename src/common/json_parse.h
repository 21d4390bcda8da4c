#pragma once

#include "common/json.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qm {

/// How much of a JSON text is taken in. Copying, comparing and writing a `Json` recurse once per
/// level, so the depth bound is what keeps them within a thread's stack.
struct JsonLimits {
    /// Arrays and objects nested inside each other.
    std::size_t max_depth { 64 };
    /// Members of one object.
    std::size_t max_members { 10'000 };
};

/// For documents the program wrote itself from input read within `JsonLimits{}`: a few levels
/// of its own records around that input, and maps of any size.
inline constexpr JsonLimits STORED_JSON_LIMITS { .max_depth = 128, .max_members = SIZE_MAX };

struct JsonParseFailure {
    /// The text is JSON, but more of it than the limits take.
    bool beyond_limits {};
    /// What is wrong: the reader's description of a syntax error, or which limit the text passes
    /// ("arrays and objects nested deeper than 64 levels", "an object with more than 10000 members").
    std::string text;
};

/// Parses exactly one JSON value, with white space around it and nothing else. The limits are
/// checked as the text is read, before anything beyond them is built, and building takes time in
/// proportion to the text (an object's members are found by a hash of their names). As with
/// `Json::parse`, a repeated key keeps its first place and its last value.
std::expected<Json, JsonParseFailure> parse_json(std::string_view text, JsonLimits const& limits = {});

}

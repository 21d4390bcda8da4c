#pragma once

#include "common/result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

/// A strict semantic version: "1.2.3", an optional pre-release after "-" and
/// optional build metadata after "+". No leading "v", no surrounding blanks.
struct SemanticVersion {
    std::uint64_t major {};
    std::uint64_t minor {};
    std::uint64_t patch {};
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    /// Orders by the numbers, then by pre-release precedence (a pre-release
    /// ranks below the release), then by build metadata: none ranks below
    /// some, identifiers compared in turn, numeric ones by value and before
    /// alphanumeric ones. Two versions are equal only when their texts are.
    std::strong_ordering operator<=>(SemanticVersion const&) const;
    bool operator==(SemanticVersion const& other) const { return (*this <=> other) == 0; }
};

/// The error text describes the first fault.
Result<SemanticVersion> parse_semantic_version(std::string_view);

}

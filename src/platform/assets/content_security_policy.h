#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

/// The placeholders in an HTML document that the shell replaces by a fresh nonce on every load.
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__QUILLMERE_STYLE_NONCE__";
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__QUILLMERE_SCRIPT_NONCE__";

/// `policy` ("name source...; name source...") with `sources` appended to the
/// directive `directive`; a policy without that directive gains it.
std::string add_policy_sources(
    std::string_view policy, std::string_view directive, std::vector<std::string_view> const& sources);

/// A nonce for one document: 16 random bytes in Base64.
std::string random_nonce();

}

#pragma once

#include "common/result.h"
#include "server/api_failure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Readers of request body members beyond the texts of api_failure.h; each refusal names the
// member in the 422 form the page shows.

Reply<bool> required_bool(Json const& body, std::string_view field);
/// A boolean member that may be absent or null.
Reply<std::optional<bool>> optional_bool(Json const& body, std::string_view field);
/// A whole number within [min, max].
Reply<std::int64_t> required_integer(Json const& body, std::string_view field, std::int64_t min, std::int64_t max);
/// A whole number, null or absent (nullopt); a number must be at least `min`.
Reply<std::optional<std::int64_t>> optional_integer(Json const& body, std::string_view field, std::int64_t min);
/// A list of strings that may be absent (empty); bounded as `required_string_list`.
Reply<std::vector<std::string>> optional_string_list(
    Json const& body, std::string_view field, std::size_t max_items = MAX_LIST_ITEMS);
/// A text member that must be one of `allowed`.
Reply<std::string> required_choice(
    Json const& body, std::string_view field, std::vector<std::string_view> const& allowed);
/// Refuses members other than `known`.
Reply<void> only_members(Json const& body, std::vector<std::string_view> const& known);

/// trim() as a string of its own, for members read from a request body that does not outlive
/// the call.
std::string trimmed(std::string_view);
/// An http or https address with a host.
bool is_web_address(std::string_view);
/// Refuses (422 at `loc`) a text that holds a NUL character: a started program is given the text
/// only up to it, so that what runs would not be what is shown.
Reply<void> refuse_nul(std::string_view text, std::vector<std::string> loc);

}

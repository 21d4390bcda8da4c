/*
 * Reads typed members out of a JSON request body and turns a missing, mistyped or out-of-range one
 * into a field failure located at that member. The optional readers settle absence and null
 * themselves; those for integers and lists then hand over to the required reader, so both forms
 * share one set of checks and messages. The text checks at the end work on plain strings and need
 * no body.
 */
#include "routes/body_fields.h"

#include "common/text.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

namespace {

    std::vector<std::string> body_loc(std::string_view field) { return { "body", std::string(field) }; }

}

Reply<bool> required_bool(Json const& body, std::string_view field)
{
    auto found = body.find(field);
    if (found == body.end() || !found->is_boolean())
        return fail_field(body_loc(field), "Field required: true or false");
    return found->get<bool>();
}

Reply<std::optional<bool>> optional_bool(Json const& body, std::string_view field)
{
    auto found = body.find(field);
    if (found == body.end() || found->is_null())
        return std::optional<bool>();
    if (!found->is_boolean())
        return fail_field(body_loc(field), "Must be true, false or null");
    return std::optional(found->get<bool>());
}

Reply<std::int64_t> required_integer(Json const& body, std::string_view field, std::int64_t min, std::int64_t max)
{
    auto found = body.find(field);
    // A float counts as whole when cutting off its fraction changes nothing: 3.0 passes, 3.5 does
    // not.
    bool whole = found != body.end()
        && (found->is_number_integer()
            || (found->is_number_float()
                && found->get<double>() == static_cast<double>(static_cast<std::int64_t>(found->get<double>()))));
    if (!whole)
        return fail_field(body_loc(field), "Field required: a whole number");
    auto value
        = found->is_number_integer() ? found->get<std::int64_t>() : static_cast<std::int64_t>(found->get<double>());
    if (value < min || value > max)
        return fail_field(body_loc(field), fmt::format("Must be from {} to {}", min, max));
    return value;
}

Reply<std::optional<std::int64_t>> optional_integer(Json const& body, std::string_view field, std::int64_t min)
{
    auto found = body.find(field);
    if (found == body.end() || found->is_null())
        return std::optional<std::int64_t>();
    // Absence and null are settled above, so what is left must pass as a required number;
    // INT64_MAX leaves the upper end open.
    return std::optional(QM_TRY(required_integer(body, field, min, INT64_MAX)));
}

Reply<std::vector<std::string>> optional_string_list(Json const& body, std::string_view field, std::size_t max_items)
{
    auto found = body.find(field);
    if (found == body.end() || found->is_null())
        return std::vector<std::string>();
    return required_string_list(body, field, max_items);
}

Reply<std::string> required_choice(
    Json const& body, std::string_view field, std::vector<std::string_view> const& allowed)
{
    auto value = QM_TRY(required_string(body, field));
    if (std::ranges::find(allowed, value) == allowed.end()) {
        std::string names;
        // An empty `names` marks the first entry, which gets no comma: two choices a and b read
        // "a", "b".
        for (auto const& name : allowed)
            names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", name);
        return fail_field(body_loc(field), "Must be one of " + names);
    }
    return value;
}

Reply<void> only_members(Json const& body, std::vector<std::string_view> const& known)
{
    for (auto const& [name, value] : body.items()) {
        // Stops at the first unknown member, so a body with several is refused for one at a time.
        if (std::ranges::find(known, name) == known.end())
            return fail_field(body_loc(name), "Unknown member");
    }
    return {};
}

std::string trimmed(std::string_view text) { return std::string(trim(text)); }

bool is_web_address(std::string_view text)
{
    for (std::string_view scheme : { "http://", "https://" }) {
        if (text.size() > scheme.size() && text.substr(0, scheme.size()) == scheme) {
            auto host = text.substr(scheme.size());
            return host.front() != '/' && host.find_first_of(" \t\r\n\\") == std::string_view::npos;
        }
    }
    return false;
}

Reply<void> refuse_nul(std::string_view text, std::vector<std::string> loc)
{
    if (text.find('\0') != std::string_view::npos)
        return fail_field(std::move(loc), "Must not hold a NUL character");
    return {};
}

}

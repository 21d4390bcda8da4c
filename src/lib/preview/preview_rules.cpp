/*
 * Checks the labels and addresses given for previews and answers a fixed error text for a bad one.
 * Both URL functions rely on parse_http_url, so they agree on what a web address is.
 */
#include "lib/preview/preview_rules.h"

#include "lib/preview/preview_errors.h"

#include <algorithm>

namespace qm {

Result<void> validate_preview_label(std::string_view label)
{
    auto allowed = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
    // "preview-a1" passes, whereas "preview-A1" and "preview-a_1" fail.
    if (!label.starts_with("preview-") || !std::all_of(label.begin(), label.end(), allowed))
        return error(std::string(INVALID_PREVIEW_LABEL));
    return {};
}

Result<HttpUrl> validate_preview_url(std::string_view url)
{
    auto parsed = parse_http_url(url);
    if (!parsed)
        return error(std::string(INVALID_PREVIEW_URL));
    return std::move(*parsed);
}

bool is_http_url(std::string_view url) { return parse_http_url(url).has_value(); }

}

/*
 * Cuts a URL down to its scheme and authority, as a view into the caller's text.
 */
#include "platform/bridge/page_origin.h"

namespace qm {

std::string_view origin_of(std::string_view url)
{
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return {};
    auto authority_end = url.find_first_of("/?#", scheme_end + 3);
    if (authority_end == std::string_view::npos)
        authority_end = url.size();
    return url.substr(0, authority_end);
}

}

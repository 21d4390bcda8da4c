#pragma once

#include <string>
#include <string_view>

namespace qm {

/// An IM endpoint.
struct ImEndpoint {
    std::string provider;
    std::string channel_id;
    std::string subject_type;
    std::string subject_id;
    std::string display_name;
};

/// The key the page matches endpoints by: "[" and the JSON strings of provider, channel id,
/// subject type and subject id joined by "," and "]", where besides the usual escapes every UTF-16
/// code unit from U+007F up is written as "\u" and four lower-case hexadecimal digits.
std::string im_endpoint_key(ImEndpoint const&);

}

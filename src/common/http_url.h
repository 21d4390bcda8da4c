#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// An absolute http or https URL as the URL Standard reads it, every part in
/// its serialised (percent-encoded, lowercased where the standard says) form.
struct HttpUrl {
    std::string scheme;
    std::string username;
    std::string password;
    /// A domain, a dotted IPv4 address or a bracketed IPv6 address; never empty.
    std::string host;
    /// None for the scheme's default port.
    std::optional<std::uint16_t> port;
    /// Begins with "/".
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    /// The URL's text in the standard's serialisation.
    std::string href() const;

    bool operator==(HttpUrl const&) const = default;
};

/// Reads `text` as an absolute URL by the URL Standard's basic parser (no
/// base) and gives it when its scheme is http or https. Gives nothing for a
/// relative reference, a text that does not parse, and every other scheme:
/// its callers accept web addresses only, so other schemes are not read.
/// Non-ASCII host names are mapped with libidn2 (IDNA2008 with UTS #46
/// mapping), which refuses a few symbols that the standard's mapping admits.
std::optional<HttpUrl> parse_http_url(std::string_view text);

/// `%XX` escapes decoded; a malformed escape stays as it is.
std::string percent_decode(std::string_view);

}

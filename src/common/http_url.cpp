/*
 * Parses absolute http and https URLs into normalised parts and writes them back as text.
 * parse_http_url cuts the text from left to right into scheme, user info, host, port, path, query
 * and fragment. Most parts are percent-encoded with a set of their own, while the host is decoded
 * and checked. A host takes one of three ways: IPv6 in brackets, IPv4 when its last label is a
 * number, or a domain in ASCII form. A host or port that does not parse makes the whole result
 * nullopt. The stored parts are already encoded, so href only joins them.
 */
#include "common/http_url.h"

#include "common/text.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <idn2.h>
#include <memory>
#include <vector>

namespace qm {

namespace {

    using CodePointSet = bool (*)(unsigned char);

    // Everything past 0x7E counts, so each byte of a UTF-8 sequence is encoded: U+00E9 becomes
    // %C3%A9.
    bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
    bool in_fragment_set(unsigned char c)
    {
        return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    }
    bool in_query_set(unsigned char c)
    {
        return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    }
    bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
    bool in_path_set(unsigned char c)
    {
        return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    }

    // Includes the delimiters of the authority, so that an @ or a colon inside a user name is not
    // taken for the end of the name when the URL is written and parsed again.
    bool in_userinfo_set(unsigned char c)
    {
        return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^')
            || c == '|';
    }

    bool is_forbidden_domain_code_point(unsigned char c)
    {
        // The length is given because the first character is NUL, at which the view would
        // otherwise end.
        static constexpr std::string_view FORBIDDEN_HOST = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);
        return c < 0x20 || c == '%' || c == 0x7F || FORBIDDEN_HOST.find(static_cast<char>(c)) != std::string_view::npos;
    }

    bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

    std::optional<unsigned> hex_digit_value(char c)
    {
        if (is_ascii_digit(c))
            return c - '0';
        c = ascii_lower(c);
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return std::nullopt;
    }

    // The percent sign is in none of the sets, so escapes already in the text stay as they are:
    // a%20b is not encoded twice.
    std::string percent_encode(std::string_view text, CodePointSet set)
    {
        std::string result;
        for (unsigned char c : text) {
            if (set(c))
                result += fmt::format("%{:02X}", c);
            else
                result += static_cast<char>(c);
        }
        return result;
    }

    // Gives at least one part, an empty one for an empty text, so callers may use back() without a
    // check. A trailing separator gives an empty last part.
    std::vector<std::string_view> split(std::string_view text, char separator)
    {
        std::vector<std::string_view> parts;
        for (;;) {
            auto end = text.find(separator);
            parts.push_back(text.substr(0, end));
            if (end == std::string_view::npos)
                return parts;
            text.remove_prefix(end + 1);
        }
    }

    // Values past 32 bits only need to be known as too large.
    constexpr std::uint64_t IPV4_NUMBER_CAP = std::uint64_t(1) << 33;

    // The prefix chooses the base: 0x10 is 16, 010 is 8, and 08 is refused because 8 is no octal
    // digit. A bare 0x has no digits left and counts as 0.
    std::optional<std::uint64_t> parse_ipv4_number(std::string_view text)
    {
        if (text.empty())
            return std::nullopt;
        unsigned radix = 10;
        if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            radix = 16;
            text.remove_prefix(2);
        } else if (text.size() >= 2 && text[0] == '0') {
            radix = 8;
            text.remove_prefix(1);
        }
        std::uint64_t value = 0;
        for (char c : text) {
            auto digit = hex_digit_value(c);
            if (!digit || *digit >= radix)
                return std::nullopt;
            // Capping at each digit keeps the product inside 64 bits however long the text is, and
            // the cap is still above the largest limit in parse_ipv4, 1 << 32.
            value = std::min(value * radix + *digit, IPV4_NUMBER_CAP);
        }
        return value;
    }

    bool ends_in_a_number(std::string_view domain)
    {
        auto parts = split(domain, '.');
        if (parts.back().empty()) {
            if (parts.size() == 1)
                return false;
            parts.pop_back();
        }
        auto last = parts.back();
        if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit))
            return true;
        return parse_ipv4_number(last).has_value();
    }

    // Takes one to four numbers, of which the last fills all the bytes that the others leave: 1.2
    // becomes 1.0.0.2.
    std::optional<std::string> parse_ipv4(std::string_view domain)
    {
        auto parts = split(domain, '.');
        if (parts.back().empty() && parts.size() > 1)
            parts.pop_back();
        if (parts.size() > 4)
            return std::nullopt;
        std::vector<std::uint64_t> numbers;
        for (auto part : parts) {
            auto number = parse_ipv4_number(part);
            if (!number)
                return std::nullopt;
            numbers.push_back(*number);
        }
        for (size_t i = 0; i + 1 < numbers.size(); ++i) {
            if (numbers[i] > 255)
                return std::nullopt;
        }
        // With n numbers the last one has 5 - n bytes: for two the limit is 1 << 24, for four it
        // is 256.
        if (numbers.back() >= (std::uint64_t(1) << (8 * (5 - numbers.size()))))
            return std::nullopt;
        std::uint64_t address = numbers.back();
        // For 1.2 this adds 1 << 24 to 2; the earlier numbers take the high bytes from the left.
        for (size_t i = 0; i + 1 < numbers.size(); ++i)
            address += numbers[i] << (8 * (3 - i));
        return fmt::format(
            "{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
    }

    using Ipv6Address = std::array<std::uint16_t, 8>;

    // Fills the pieces from the left and notes in compress where a double colon stood; the pieces
    // after it are moved to the end last. A dotted IPv4 tail fills two pieces. Without a double
    // colon all eight pieces must be there.
    std::optional<Ipv6Address> parse_ipv6(std::string_view input)
    {
        Ipv6Address address {};
        size_t piece_index = 0;
        std::optional<size_t> compress;
        size_t pointer = 0;
        // Reading past the end gives NUL, which is neither a digit nor a separator, so looking
        // ahead needs no bounds check.
        auto at = [&](size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
        auto at_end = [&] { return pointer >= input.size(); };

        if (at(pointer) == ':') {
            if (at(pointer + 1) != ':')
                return std::nullopt;
            pointer += 2;
            // The gap takes up one zero piece for now, and compress is the index of the piece that
            // follows it.
            compress = ++piece_index;
        }
        while (!at_end()) {
            if (piece_index == 8)
                return std::nullopt;
            // The colon after a piece was consumed with that piece, so one here completes a double
            // colon. Only one is allowed, since two gaps would leave their lengths open.
            if (at(pointer) == ':') {
                if (compress)
                    return std::nullopt;
                ++pointer;
                compress = ++piece_index;
                continue;
            }
            unsigned value = 0;
            size_t length = 0;
            while (length < 4 && !at_end() && hex_digit_value(at(pointer))) {
                value = value * 0x10 + *hex_digit_value(at(pointer));
                ++pointer;
                ++length;
            }
            if (!at_end() && at(pointer) == '.') {
                if (length == 0)
                    return std::nullopt;
                // The digits just read as hexadecimal were the first decimal number of an IPv4
                // tail, so they are read again.
                pointer -= length;
                // The tail needs two pieces, so it can start at piece 6 at the latest.
                if (piece_index > 6)
                    return std::nullopt;
                int numbers_seen = 0;
                while (!at_end()) {
                    std::optional<unsigned> ipv4_piece;
                    if (numbers_seen > 0) {
                        if (at(pointer) == '.' && numbers_seen < 4)
                            ++pointer;
                        else
                            return std::nullopt;
                    }
                    if (!is_ascii_digit(at(pointer)))
                        return std::nullopt;
                    while (is_ascii_digit(at(pointer))) {
                        unsigned number = at(pointer) - '0';
                        // A further digit after a 0 is a leading zero and is refused: 0 passes, 01
                        // does not.
                        if (!ipv4_piece)
                            ipv4_piece = number;
                        else if (*ipv4_piece == 0)
                            return std::nullopt;
                        else
                            ipv4_piece = *ipv4_piece * 10 + number;
                        if (*ipv4_piece > 255)
                            return std::nullopt;
                        ++pointer;
                    }
                    // Two numbers share a piece: 1 and 2 give 1 * 256 + 2 = 258, which is 102 in
                    // hexadecimal.
                    address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                    ++numbers_seen;
                    if (numbers_seen == 2 || numbers_seen == 4)
                        ++piece_index;
                }
                if (numbers_seen != 4)
                    return std::nullopt;
                break;
            }
            if (!at_end() && at(pointer) == ':') {
                ++pointer;
                // A single colon at the end announces a piece that does not come.
                if (at_end())
                    return std::nullopt;
            } else if (!at_end()) {
                return std::nullopt;
            }
            address[piece_index] = static_cast<std::uint16_t>(value);
            ++piece_index;
        }
        if (compress) {
            // For 1::2, compress is 2 and piece_index is 3, so one piece moves: address[2] changes
            // places with the zero in address[7]. Working from the back keeps the order of the
            // moved pieces.
            size_t swaps = piece_index - *compress;
            piece_index = 7;
            while (piece_index != 0 && swaps > 0) {
                std::swap(address[piece_index], address[*compress + swaps - 1]);
                --piece_index;
                --swaps;
            }
        } else if (piece_index != 8) {
            return std::nullopt;
        }
        return address;
    }

    std::string serialize_ipv6(Ipv6Address const& address)
    {
        // The first longest run of two or more zero pieces is compressed.
        std::optional<size_t> compress;
        // Starting at 1 leaves a lone zero piece written out, and the strict comparison below
        // keeps the first of equally long runs.
        size_t longest = 1;
        for (size_t i = 0; i < 8;) {
            size_t run = 0;
            while (i + run < 8 && address[i + run] == 0)
                ++run;
            if (run > longest) {
                longest = run;
                compress = i;
            }
            i += run ? run : 1;
        }
        std::string output = "[";
        bool ignore_zero = false;
        for (size_t i = 0; i < 8; ++i) {
            if (ignore_zero && address[i] == 0)
                continue;
            ignore_zero = false;
            if (compress == i) {
                // The piece before has already written its colon, so one more makes the pair; at
                // the start both are needed. 1:0:0:2:0:0:0:3 becomes [1:0:0:2::3].
                output += i == 0 ? "::" : ":";
                ignore_zero = true;
                continue;
            }
            output += fmt::format("{:x}", address[i]);
            if (i != 7)
                output += ":";
        }
        return output + "]";
    }

    // ASCII names are only lowercased. Names with other characters, or with a label that begins
    // with xn--, go through libidn2, and one that it refuses or maps to nothing is no host.
    std::optional<std::string> domain_to_ascii(std::string const& domain)
    {
        bool ascii
            = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        bool has_punycode_label = false;
        for (auto label : split(domain, '.'))
            has_punycode_label |= label.size() >= 4 && ascii_equals_ignoring_case(label.substr(0, 4), "xn--");
        if (ascii && !has_punycode_label)
            return ascii_lowercase(domain);
        // Percent-decoded bytes that are not UTF-8 decode to U+FFFD, which no domain may hold.
        if (!is_valid_utf8(domain))
            return std::nullopt;
        char* mapped = nullptr;
        if (idn2_to_ascii_8z(domain.c_str(), &mapped, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK)
            return std::nullopt;
        // The library allocates the result, so its own idn2_free has to release it on every way
        // out.
        std::unique_ptr<char, decltype(&idn2_free)> owner(mapped, idn2_free);
        std::string result(mapped);
        if (result.empty())
            return std::nullopt;
        return result;
    }

    std::optional<std::string> parse_host(std::string_view input)
    {
        if (input.starts_with('[')) {
            if (!input.ends_with(']'))
                return std::nullopt;
            auto address = parse_ipv6(input.substr(1, input.size() - 2));
            if (!address)
                return std::nullopt;
            return serialize_ipv6(*address);
        }
        // Decoding comes before the checks, so that an escaped delimiter such as %2F is refused
        // like the slash itself.
        auto ascii_domain = domain_to_ascii(percent_decode(input));
        if (!ascii_domain)
            return std::nullopt;
        for (unsigned char c : *ascii_domain) {
            if (is_forbidden_domain_code_point(c))
                return std::nullopt;
        }
        if (ends_in_a_number(*ascii_domain))
            return parse_ipv4(*ascii_domain);
        return ascii_domain;
    }

    bool is_single_dot_segment(std::string_view segment)
    {
        return segment == "." || ascii_equals_ignoring_case(segment, "%2e");
    }

    bool is_double_dot_segment(std::string_view segment)
    {
        auto lower = ascii_lowercase(segment);
        return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
    }

    // Resolves dot segments while cutting at slashes and backslashes. Each way through the last
    // segment leaves at least one entry, so the path begins with a slash: /a/b/../c gives /a/c,
    // and an empty input gives a single slash.
    std::string parse_path(std::string_view input)
    {
        std::vector<std::string> segments;
        if (!input.empty() && (input.front() == '/' || input.front() == '\\'))
            input.remove_prefix(1);
        for (;;) {
            auto end = input.find_first_of("/\\");
            bool slash_follows = end != std::string_view::npos;
            auto buffer = percent_encode(input.substr(0, end), in_path_set);
            if (is_double_dot_segment(buffer)) {
                // At the root there is nothing to remove, so surplus double dots have no effect.
                if (!segments.empty())
                    segments.pop_back();
                // A dot segment at the end leaves an empty one, which keeps the final slash:
                // /a/b/.. gives /a/ and not /a.
                if (!slash_follows)
                    segments.emplace_back();
            } else if (is_single_dot_segment(buffer)) {
                if (!slash_follows)
                    segments.emplace_back();
            } else {
                segments.push_back(std::move(buffer));
            }
            if (!slash_follows)
                break;
            input.remove_prefix(end + 1);
        }
        std::string path;
        for (auto const& segment : segments)
            path += "/" + segment;
        return path;
    }

    std::uint32_t default_port(std::string_view scheme) { return scheme == "http" ? 80 : 443; }

}

// Decodes in one pass and does not look at its own output again: %2541 gives %41. A percent sign
// without two hexadecimal digits after it is kept.
std::string percent_decode(std::string_view text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            auto high = hex_digit_value(text[i + 1]);
            auto low = hex_digit_value(text[i + 2]);
            if (high && low) {
                result += static_cast<char>(*high * 16 + *low);
                i += 2;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

std::string HttpUrl::href() const
{
    std::string text = scheme + "://";
    if (!username.empty() || !password.empty()) {
        text += username;
        if (!password.empty())
            text += ":" + password;
        text += "@";
    }
    text += host;
    if (port)
        text += fmt::format(":{}", *port);
    text += path;
    // An empty query differs from none: it still writes its question mark, and an empty fragment
    // likewise its #.
    if (query)
        text += "?" + *query;
    if (fragment)
        text += "#" + *fragment;
    return text;
}

std::optional<HttpUrl> parse_http_url(std::string_view text)
{
    if (!is_valid_utf8(text))
        return std::nullopt;
    std::string input;
    // Tabs and line breaks are dropped wherever they stand, even inside the scheme or host, so the
    // cuts below never meet them.
    for (char c : trim_controls_and_spaces(text)) {
        if (c != '\t' && c != '\n' && c != '\r')
            input += c;
    }
    std::string_view rest = input;

    // Without a base, only a text that begins with a scheme is a URL.
    if (rest.empty() || !is_ascii_alpha(rest.front()))
        return std::nullopt;
    auto scheme_end = rest.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    if (scheme_end == std::string_view::npos || rest[scheme_end] != ':')
        return std::nullopt;
    HttpUrl url;
    url.scheme = ascii_lowercase(rest.substr(0, scheme_end));
    if (url.scheme != "http" && url.scheme != "https")
        return std::nullopt;
    rest.remove_prefix(scheme_end + 1);

    // Any run of slashes and backslashes may precede the authority of a special scheme.
    rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
    // The search gives npos when the authority runs to the end; min turns that into the size,
    // since remove_prefix must not go past the end.
    auto authority_end = std::min(rest.find_first_of("/\\?#"), rest.size());
    auto authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);

    // The last @ ends the user info and the first colon in it ends the name: a@b:c:d@e has the
    // user a%40b, the password c%3Ad and the host e.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        auto userinfo = authority.substr(0, at);
        auto colon = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, colon), in_userinfo_set);
        if (colon != std::string_view::npos)
            url.password = percent_encode(userinfo.substr(colon + 1), in_userinfo_set);
        authority.remove_prefix(at + 1);
    }

    // Colons inside brackets belong to an IPv6 address; the first one outside them starts the
    // port.
    bool inside_brackets = false;
    auto host_end = authority.size();
    for (size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[')
            inside_brackets = true;
        else if (authority[i] == ']')
            inside_brackets = false;
        else if (authority[i] == ':' && !inside_brackets) {
            host_end = i;
            break;
        }
    }
    if (host_end == 0)
        return std::nullopt;
    auto host = parse_host(authority.substr(0, host_end));
    if (!host)
        return std::nullopt;
    url.host = std::move(*host);

    if (host_end < authority.size()) {
        auto port_text = authority.substr(host_end + 1);
        std::uint32_t port = 0;
        for (char c : port_text) {
            if (!is_ascii_digit(c))
                return std::nullopt;
            // The range is checked after each digit, so port stays below 655360 and a long text
            // cannot overflow it.
            port = port * 10 + (c - '0');
            if (port > 65535)
                return std::nullopt;
        }
        // An empty port and the scheme's default are both left out, so https with :443 and https
        // without a port give equal results.
        if (!port_text.empty() && port != default_port(url.scheme))
            url.port = static_cast<std::uint16_t>(port);
    }

    // Whichever mark comes first ends the path: in /a#b?c the question mark belongs to the
    // fragment, and there is no query.
    auto query_start = rest.find_first_of("?#");
    url.path = parse_path(rest.substr(0, query_start));
    rest.remove_prefix(std::min(query_start, rest.size()));
    if (rest.starts_with('?')) {
        auto fragment_start = std::min(rest.find('#'), rest.size());
        url.query = percent_encode(rest.substr(1, fragment_start - 1), in_special_query_set);
        rest.remove_prefix(fragment_start);
    }
    if (rest.starts_with('#'))
        url.fragment = percent_encode(rest.substr(1), in_fragment_set);
    return url;
}

}

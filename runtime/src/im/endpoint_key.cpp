/*
 * Builds a text key from four fields of an endpoint by decoding each from UTF-8 and writing it as
 * an ASCII-only JSON string. The display name is left out, so renaming a chat keeps its key.
 */
#include "im/endpoint_key.h"

#include <cstdint>
#include <fmt/format.h>

namespace qm {

namespace {

    // The next code point of a UTF-8 text; U+FFFD for a malformed sequence.
    char32_t next_code_point(std::string_view text, std::size_t& index)
    {
        // The index moves on by at least one byte per call, which is what ends the caller's loop.
        auto byte = static_cast<unsigned char>(text[index++]);
        int length = byte < 0x80 ? 0 : (byte >> 5) == 0x6 ? 1 : (byte >> 4) == 0xE ? 2 : (byte >> 3) == 0x1E ? 3 : -1;
        if (length < 0)
            return 0xFFFD;
        // The mask keeps the payload bits of the lead byte: for C3 A9, length is 1, C3 & 1F gives
        // 3, and (3 << 6) | 29 gives U+00E9.
        char32_t code = length == 0 ? byte : byte & (0x3F >> length);
        for (int i = 0; i < length; ++i) {
            // The offending byte is not consumed, so the next call decodes it as a start of its
            // own.
            if (index >= text.size() || (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80)
                return 0xFFFD;
            code = (code << 6) | (static_cast<unsigned char>(text[index++]) & 0x3F);
        }
        return code;
    }

    void append_json_string(std::string& out, std::string_view text)
    {
        out += '"';
        for (std::size_t index = 0; index < text.size();) {
            char32_t code = next_code_point(text, index);
            switch (code) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
            }
            // Only U+0020 to U+007E get past both branches, so the cast to char below loses
            // nothing.
            if (code < 0x20 || (code >= 0x7F && code <= 0xFFFF))
                out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(code));
            else if (code > 0xFFFF) {
                auto offset = static_cast<std::uint32_t>(code - 0x10000);
                out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (offset >> 10), 0xDC00 + (offset & 0x3FF));
            } else
                out += static_cast<char>(code);
        }
        out += '"';
    }

}

std::string im_endpoint_key(ImEndpoint const& endpoint)
{
    std::string key = "[";
    append_json_string(key, endpoint.provider);
    key += ',';
    append_json_string(key, endpoint.channel_id);
    key += ',';
    append_json_string(key, endpoint.subject_type);
    key += ',';
    append_json_string(key, endpoint.subject_id);
    key += ']';
    return key;
}

}

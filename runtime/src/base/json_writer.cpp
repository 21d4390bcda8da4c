#include "base/json_writer.h"

#include "base/json_text.h"

#include <cstdint>
#include <cstring>

namespace qm {

namespace {

    // Bytes that a JSON string carries as they are: printable ASCII apart from the quote and the
    // backslash. Anything else (control characters, UTF-8 sequences, malformed bytes) is left to
    // the serializer.
    bool is_plain(char c)
    {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    }

    // Whether any of eight bytes may not be plain. It never misses one; a false alarm only sends
    // those bytes through the check of each byte.
    bool may_hold_special(std::uint64_t bytes)
    {
        constexpr std::uint64_t ONES = 0x0101010101010101;
        constexpr std::uint64_t HIGHS = 0x8080808080808080;
        auto has_zero = [](std::uint64_t value) { return (value - ONES) & ~value & HIGHS; };
        auto has_below_space = (bytes - ONES * 0x20) & ~bytes & HIGHS;
        return ((bytes & HIGHS) | has_below_space | has_zero(bytes ^ (ONES * '"')) | has_zero(bytes ^ (ONES * '\\')))
            != 0;
    }

}

void JsonWriter::open(char bracket)
{
    separate();
    *m_text += bracket;
    m_after_value = false;
}

void JsonWriter::close(char bracket)
{
    *m_text += bracket;
    m_after_value = true;
}

void JsonWriter::separate()
{
    if (m_after_value)
        *m_text += ',';
}

void JsonWriter::key(std::string_view name)
{
    separate();
    string(name);
    *m_text += ':';
    m_after_value = false;
}

void JsonWriter::value(std::string_view text)
{
    separate();
    string(text);
    m_after_value = true;
}

void JsonWriter::value(std::nullptr_t)
{
    separate();
    *m_text += "null";
    m_after_value = true;
}

void JsonWriter::value(std::optional<std::string_view> text)
{
    if (text)
        value(*text);
    else
        value(nullptr);
}

void JsonWriter::string(std::string_view text)
{
    // One pass both checks the bytes and copies them; a byte that needs escaping undoes the copy.
    auto& out = *m_text;
    auto const start = out.size();
    bool plain = true;
    auto const end = start + text.size() + 2;
    // NB: this libstdc++ may offer more room than asked for when it grows the text, so the
    // length is the one counted here, not the one it passes.
    out.resize_and_overwrite(end, [&](char* data, std::size_t) {
        char* cursor = data + start;
        *cursor++ = '"';
        std::size_t index = 0;
        for (; index + 8 <= text.size(); index += 8) {
            std::uint64_t bytes = 0;
            std::memcpy(&bytes, text.data() + index, 8);
            if (may_hold_special(bytes))
                break;
            std::memcpy(cursor, &bytes, 8);
            cursor += 8;
        }
        for (; index < text.size(); ++index) {
            if (!is_plain(text[index])) {
                plain = false;
                return start;
            }
            *cursor++ = text[index];
        }
        *cursor = '"';
        return end;
    });
    if (plain)
        return;
    m_escaped.get_ref<std::string&>().assign(text);
    *m_text += json_text(m_escaped);
}

}

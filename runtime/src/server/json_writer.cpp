#include "server/json_writer.h"

#include "server/json_text.h"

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
        for (char c : text) {
            if (!is_plain(c)) {
                plain = false;
                return start;
            }
            *cursor++ = c;
        }
        *cursor = '"';
        return end;
    });
    if (plain)
        return;
    m_escaped.get_ref<std::string&>().assign(text);
    *m_text += json_text(m_escaped);
}

std::string JsonWriter::take()
{
    m_after_value = false;
    return std::exchange(m_own, {});
}

}

#include "server/json_writer.h"

#include "server/json_text.h"

#include <algorithm>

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
    if (std::ranges::all_of(text, is_plain)) {
        *m_text += '"';
        *m_text += text;
        *m_text += '"';
        return;
    }
    m_escaped.get_ref<std::string&>().assign(text);
    *m_text += json_text(m_escaped);
}

std::string JsonWriter::take()
{
    m_after_value = false;
    return std::exchange(m_own, {});
}

}

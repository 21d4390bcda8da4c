#pragma once

#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// Writes a JSON document straight into text, for replies too long to build as a tree first. The
/// text is what `json_text` makes of the same values: compact, members in the order written, and
/// text that is not UTF-8 carried with the replacement character. The caller keeps the structure
/// well formed (a key before each member's value, containers closed in order).
class JsonWriter {
public:
    /// Appends to `text`, which outlives the writer.
    explicit JsonWriter(std::string& text)
        : m_text(&text)
    {
    }
    JsonWriter(JsonWriter const&) = delete;
    JsonWriter& operator=(JsonWriter const&) = delete;

    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void key(std::string_view name);
    void value(std::string_view text);
    void value(std::nullptr_t);
    /// The text, or null when it is absent.
    void value(std::optional<std::string_view> text);

private:
    void open(char bracket);
    void close(char bracket);
    void separate();
    void string(std::string_view text);

    std::string* m_text;
    bool m_after_value {};
    // Text that needs escaping goes through the JSON library's own serializer as this string.
    Json m_escaped = Json::string_t();
};

}

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view);

/// The character that begins at byte `at` of the text: its length in bytes and its code point, or,
/// where the bytes there are no UTF-8, the length of that invalid sequence (at least one byte) and
/// no code point.
struct Utf8Character {
    std::size_t length;
    std::optional<char32_t> code_point;
};
Utf8Character utf8_character_at(std::string_view text, std::size_t at);

/// The bytes read as UTF-8, each invalid sequence (the longest start of a
/// character that goes wrong, or a single stray byte) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

/// The text without leading and trailing white space: Unicode's White_Space
/// characters (U+00A0 and U+3000 among them), not only ASCII's.
std::string_view trim(std::string_view);

/// The text without leading and trailing C0 controls and spaces (bytes up to
/// 0x20), as URL parsers strip them.
std::string_view trim_controls_and_spaces(std::string_view);

/// The byte in lower case when it is an ASCII capital; any other as it is, whatever the locale.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The text with its ASCII letters in lower case; other bytes as they are, whatever the locale.
std::string ascii_lowercase(std::string_view);

/// Whether the texts are the same but for the case of their ASCII letters, whatever the locale.
bool ascii_equals_ignoring_case(std::string_view, std::string_view);

/// Replaces every occurrence of `placeholder` in `text` by `value`, left to
/// right, never inside a value just inserted; true when there was one.
bool replace_all(std::string& text, std::string_view placeholder, std::string_view value);

}

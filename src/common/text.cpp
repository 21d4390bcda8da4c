/*
 * Checks, decodes, repairs and trims text held as raw bytes. The UTF-8 functions share one
 * scanner, which measures the sequence at a byte offset and says whether it is well formed. Their
 * loops step by the length it reports, which is at least one, so they get to the end on broken
 * input too. The trimming functions only narrow the view they were given, so their result points
 * into the caller's bytes and must not outlive them.
 */
#include "common/text.h"

#include <algorithm>
#include <cstdint>

namespace qm {

namespace {

    // How the UTF-8 sequence starting at `at` reads: `length` bytes that are either
    // one well-formed character or the longest start of one that goes wrong (at
    // least one byte), which counts as a single invalid sequence.
    struct Utf8Sequence {
        std::size_t length;
        bool valid;
    };

    // `at` must lie inside `text`, since the lead byte is read without a check; the bytes after it
    // are checked against the end.
    Utf8Sequence scan_sequence(std::string_view text, std::size_t at)
    {
        auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(text[at + offset]); };
        unsigned char lead = byte(0);
        if (lead < 0x80)
            return { 1, true };

        std::size_t length;
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        unsigned char second_low = 0x80, second_high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                second_low = 0xA0;
            else if (lead == 0xED)
                second_high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                second_low = 0x90;
            else if (lead == 0xF4)
                second_high = 0x8F;
        } else {
            // 0x80 to 0xBF can only continue a character, 0xC0 and 0xC1 could only start overlong
            // forms, and 0xF5 and above would pass U+10FFFF. One byte is consumed, so the next is
            // judged afresh.
            return { 1, false };
        }

        // On failure `k` counts the bytes that were still good, and the offending byte is left for
        // the next scan. For E2 82 41 the result is length 2 and invalid, and 41 is then read as
        // the letter A. A text that ends after E2 82 gives the same result.
        for (std::size_t k = 1; k < length; ++k) {
            if (at + k >= text.size())
                return { k, false };
            unsigned char low = k == 1 ? second_low : 0x80;
            unsigned char high = k == 1 ? second_high : 0xBF;
            if (byte(k) < low || byte(k) > high)
                return { k, false };
        }
        return { length, true };
    }

}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        auto sequence = scan_sequence(text, at);
        if (!sequence.valid)
            return false;
        at += sequence.length;
    }
    return true;
}

Utf8Character utf8_character_at(std::string_view text, std::size_t at)
{
    auto sequence = scan_sequence(text, at);
    if (!sequence.valid)
        return { sequence.length, std::nullopt };
    auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte's bits below its length marker, then six bits from each byte that follows.
    char32_t code_point = sequence.length == 1 ? lead : lead & (0x7F >> sequence.length);
    // For E2 82 AC the lead leaves 2, the next byte makes it 0x82 and the last 0x20AC, the euro
    // sign.
    for (std::size_t k = 1; k < sequence.length; ++k)
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return { sequence.length, code_point };
}

std::string decode_utf8_lossy(std::string_view bytes)
{
    constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
    std::string text;
    // Only a first estimate: a single stray byte grows to the three bytes of U+FFFD, so the result
    // can be longer than the input.
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        auto sequence = scan_sequence(bytes, at);
        if (sequence.valid)
            text.append(bytes.substr(at, sequence.length));
        else
            text.append(REPLACEMENT_CHARACTER);
        at += sequence.length;
    }
    return text;
}

std::string_view trim(std::string_view text)
{
    // Unicode's White_Space characters, in UTF-8.
    static constexpr std::string_view WHITE_SPACE[] = { "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680",
        "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
        "\u2028", "\u2029", "\u202F", "\u205F", "\u3000" };
    // Each round removes at most one white space character and then searches the list from its
    // start again, until a round finds none or the text is empty. In well-formed UTF-8 a match at
    // the end can't cut a character in two, because each entry begins with a lead byte or is
    // ASCII.
    auto strip = [&](auto starts) {
        for (bool stripped = true; stripped && !text.empty();) {
            stripped = false;
            for (auto space : WHITE_SPACE) {
                if (starts(space)) {
                    stripped = true;
                    break;
                }
            }
        }
    };
    strip([&](std::string_view space) { return text.starts_with(space) && (text.remove_prefix(space.size()), true); });
    strip([&](std::string_view space) { return text.ends_with(space) && (text.remove_suffix(space.size()), true); });
    return text;
}

std::string_view trim_controls_and_spaces(std::string_view text)
{
    // Without the cast, bytes from 0x80 up would be negative where `char` is signed, and parts of
    // non-ASCII characters would be trimmed too.
    auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_trimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_trimmed(text.back()))
        text.remove_suffix(1);
    return text;
}

bool replace_all(std::string& text, std::string_view placeholder, std::string_view value)
{
    bool replaced = false;
    // The search resumes behind the inserted value: replacing "x" by "xy" in "xx" gives "xyx",
    // goes on at offset 2 and ends with "xyxy". The placeholder must not be empty, as an empty one
    // is found at every offset.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
        replaced = true;
    }
    return replaced;
}

std::string ascii_lowercase(std::string_view text)
{
    std::string result(text);
    for (auto& c : result)
        c = ascii_lower(c);
    return result;
}

bool ascii_equals_ignoring_case(std::string_view a, std::string_view b)
{
    // Views know their sizes, so texts of different length are unequal without comparing a byte.
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}

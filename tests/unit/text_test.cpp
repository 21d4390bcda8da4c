#include "common/text.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    constexpr std::string_view FFFD = "\xEF\xBF\xBD";

    void expect_lossy(std::string_view bytes, std::string const& expected, bool valid)
    {
        EXPECT_EQ(decode_utf8_lossy(bytes), expected) << testing::PrintToString(bytes);
        EXPECT_EQ(is_valid_utf8(bytes), valid) << testing::PrintToString(bytes);
    }

    TEST(Utf8, WellFormedTextPassesUnchanged)
    {
        expect_lossy("", "", true);
        expect_lossy("plain ascii\r\n", "plain ascii\r\n", true);
        expect_lossy("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true); // é 中 😀
        expect_lossy("\xEF\xBF\xBD", "\xEF\xBF\xBD", true); // U+FFFD itself
        expect_lossy("\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true); // U+10FFFF
    }

    TEST(Utf8, EachCharacterGivesItsCodePointAndEachInvalidSequenceNone)
    {
        struct Case {
            std::string_view text;
            std::size_t length;
            std::optional<char32_t> code_point;
        };
        for (auto const& c : std::initializer_list<Case> {
                 { "a", 1, U'a' }, { "\xC2\x85", 2, U'\u0085' }, { "\xE2\x80\xAE", 3, U'\u202E' },
                 { "\xF0\x9F\x98\x80", 4, U'\U0001F600' }, { "\x85", 1, std::nullopt }, // a stray continuation byte
                 { "\xE2\x80", 2, std::nullopt }, // cut short
                 { "\xC0\xAF", 1, std::nullopt }, // an overlong form
             }) {
            auto character = utf8_character_at(std::string("x") + std::string(c.text), 1);
            EXPECT_EQ(character.length, c.length) << testing::PrintToString(std::string(c.text));
            EXPECT_EQ(character.code_point, c.code_point) << testing::PrintToString(std::string(c.text));
        }
    }

    TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly)
    {
        struct Case {
            std::string_view text;
            std::string_view trimmed;
        };
        Case const cases[] = {
            { " \t\r\n\f\vword\n", "word" }, { "\u00A0word\u3000", "word" }, // no-break space, ideographic space
            { "\u2003\u202F\u205F\u1680\u0085\u2028\u2029word\u2000\u200A", "word" }, { "\u00A0\u3000 \t", "" },
            { "in\u00A0side  kept", "in\u00A0side  kept" },
            { "\u200Bword\u200B", "\u200Bword\u200B" }, // a zero-width space is not white space
            { "\xC2word\xA0", "\xC2word\xA0" }, // stray bytes are not white space either
        };
        for (auto const& c : cases)
            EXPECT_EQ(trim(c.text), c.trimmed) << testing::PrintToString(std::string(c.text));
    }

    TEST(Utf8, EachInvalidSequenceBecomesOneReplacementCharacter)
    {
        auto r = [](int count) {
            std::string text;
            for (int i = 0; i < count; ++i)
                text += FFFD;
            return text;
        };
        expect_lossy("a\xFF"
                     "b",
            "a" + r(1) + "b", false);
        expect_lossy("\xFF\xFE", r(2), false); // two stray bytes, two replacements
        expect_lossy("\x80", r(1), false); // lone continuation byte
        expect_lossy("\xC0\xAF", r(2), false); // overlong lead never starts a sequence
        expect_lossy("\xE0\x80\xAF", r(3), false); // overlong three-byte form: the second byte is out of range
        expect_lossy("\xED\xA0\x80", r(3), false); // surrogate
        expect_lossy("\xF4\x90\x80\x80", r(4), false); // past U+10FFFF
        expect_lossy("\xE4\xB8", r(1), false); // truncated at the end: one maximal subpart
        expect_lossy("\xE4\xB8"
                     "x",
            r(1) + "x", false);
        expect_lossy("\xF0\x9F\x98"
                     "\xC3\xA9",
            r(1) + "\xC3\xA9", false);
    }

}
}

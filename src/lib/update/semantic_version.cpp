/*
 * Parses version text into a SemanticVersion and puts two of them in a total order. Parser walks
 * the text once, left to right, with one position that its steps share and move past whatever they
 * consume; the first step that fails ends the parse with its message. Comparison goes from the
 * three numbers to the pre-release and then to the build metadata, and stops at the first
 * difference. It leans on the parser having refused empty identifiers and leading zeros in numeric
 * pre-release identifiers.
 */
#include "lib/update/semantic_version.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

namespace {

    bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool is_identifier_character(char c)
    {
        return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    }

    // True for empty text as well; the parser refuses an empty identifier before it asks.
    bool is_numeric(std::string_view identifier) { return std::ranges::all_of(identifier, is_digit); }

    std::string describe(char c) { return fmt::format("'{}'", c); }

    // Good for one parse: the position is never reset, and the text is only viewed, so its
    // characters must outlive the call to parse().
    class Parser {
    public:
        explicit Parser(std::string_view text)
            : m_text(text)
        {
        }

        Result<SemanticVersion> parse()
        {
            if (m_text.empty())
                return error("empty string, expected a semantic version");
            SemanticVersion version;
            version.major = QM_TRY(number("major"));
            QM_TRY(dot("major"));
            version.minor = QM_TRY(number("minor"));
            QM_TRY(dot("minor"));
            version.patch = QM_TRY(number("patch"));
            // "-" has to be tried before "+": in "1.2.3+a-b" the hyphen is then met inside the
            // build metadata and stays part of the single identifier "a-b".
            if (accept('-'))
                version.pre_release = QM_TRY(identifiers("pre-release identifier", LeadingZeros::Refused));
            if (accept('+'))
                version.build = QM_TRY(identifiers("build metadata", LeadingZeros::Allowed));
            if (m_position < m_text.size())
                return error(
                    fmt::format("unexpected character {} after patch version number", describe(m_text[m_position])));
            return version;
        }

    private:
        enum class LeadingZeros {
            Allowed,
            Refused,
        };

        // Moves the position only on a match, so a refused character is still there for the next
        // step or the error message.
        bool accept(char c)
        {
            if (m_position < m_text.size() && m_text[m_position] == c) {
                ++m_position;
                return true;
            }
            return false;
        }

        Result<std::uint64_t> number(std::string_view which)
        {
            auto start = m_position;
            while (m_position < m_text.size() && is_digit(m_text[m_position]))
                ++m_position;
            auto digits = m_text.substr(start, m_position - start);
            if (digits.empty()) {
                if (start == m_text.size())
                    return error(fmt::format("unexpected end of input while parsing {} version number", which));
                return error(fmt::format(
                    "unexpected character {} while parsing {} version number", describe(m_text[start]), which));
            }
            // "0" passes, "01" does not.
            if (digits.size() > 1 && digits.front() == '0')
                return error(fmt::format("invalid leading zero in {} version number", which));
            std::uint64_t value = 0;
            for (char digit : digits) {
                // The product may wrap here, but the first test below then refuses it. The second
                // catches the last digit: 1844674407370955161 followed by 5 is exactly UINT64_MAX,
                // while a following 6 wraps to 0, which is less than the product.
                auto next = value * 10 + static_cast<std::uint64_t>(digit - '0');
                if (value > UINT64_MAX / 10 || next < value * 10)
                    return error(fmt::format("value of {} version number exceeds u64::MAX", which));
                value = next;
            }
            return value;
        }

        Result<void> dot(std::string_view after)
        {
            if (accept('.'))
                return {};
            // The text ended where the next number was due, so that number is named: "1" lacks its
            // minor number, "1.2" its patch number.
            if (m_position == m_text.size())
                return error(fmt::format(
                    "unexpected end of input while parsing {} version number", after == "major" ? "minor" : "patch"));
            return error(
                fmt::format("unexpected character {} after {} version number", describe(m_text[m_position]), after));
        }

        Result<std::vector<std::string>> identifiers(std::string_view what, LeadingZeros leading_zeros)
        {
            std::vector<std::string> result;
            while (true) {
                auto start = m_position;
                while (m_position < m_text.size() && is_identifier_character(m_text[m_position]))
                    ++m_position;
                auto identifier = m_text.substr(start, m_position - start);
                // Catches a separator with nothing behind it: "1.0.0-a." ends in an empty segment,
                // "1.0.0-a..b" fails on the second dot.
                if (identifier.empty()) {
                    if (m_position == m_text.size())
                        return error(fmt::format("empty identifier segment in {}", what));
                    return error(
                        fmt::format("unexpected character {} while parsing {}", describe(m_text[m_position]), what));
                }
                // "0" and "0a" are allowed in a pre-release, "01" is not; build metadata takes all
                // three.
                if (leading_zeros == LeadingZeros::Refused && identifier.size() > 1 && identifier.front() == '0'
                    && is_numeric(identifier))
                    return error(fmt::format("invalid leading zero in {}", what));
                result.emplace_back(identifier);
                if (!accept('.'))
                    return result;
            }
        }

        std::string_view m_text;
        std::size_t m_position { 0 };
    };

    // Digits compared by value without converting, so that no length overflows;
    // equal values with more leading zeros rank higher, so that distinct texts never tie.
    std::strong_ordering compare_numeric(std::string_view a, std::string_view b)
    {
        // Text of zeros alone becomes an empty view, the shortest there is, so zero ranks below
        // every other value.
        auto significant = [](std::string_view digits) {
            auto first = digits.find_first_not_of('0');
            return first == std::string_view::npos ? std::string_view {} : digits.substr(first);
        };
        auto a_value = significant(a);
        auto b_value = significant(b);
        // Without leading zeros the longer number is the larger: "10" beats "9" here, though as
        // text it would sort first.
        if (auto by_length = a_value.size() <=> b_value.size(); by_length != 0)
            return by_length;
        if (auto by_digits = a_value <=> b_value; by_digits != 0)
            return by_digits;
        // Reached by "007" and "7": both have the value 7, and the longer text ranks higher.
        return a.size() <=> b.size();
    }

    std::strong_ordering compare_identifiers(std::vector<std::string> const& a, std::vector<std::string> const& b)
    {
        // The first unequal pair decides: "alpha.2" ranks below "alpha.10" by value, and "alpha.1"
        // below "alpha.beta" because a numeric identifier yields to a textual one.
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            bool a_numeric = is_numeric(a[i]);
            bool b_numeric = is_numeric(b[i]);
            std::strong_ordering order = std::strong_ordering::equal;
            if (a_numeric && b_numeric)
                order = compare_numeric(a[i], b[i]);
            else if (a_numeric != b_numeric)
                order = a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
            else
                order = a[i] <=> b[i];
            if (order != 0)
                return order;
        }
        // With all shared positions equal, the longer list ranks higher: "alpha" comes before
        // "alpha.1".
        return a.size() <=> b.size();
    }

}

std::strong_ordering SemanticVersion::operator<=>(SemanticVersion const& other) const
{
    if (auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); order != 0)
        return order;
    // A release ranks above every pre-release of it.
    if (pre_release.empty() != other.pre_release.empty())
        return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto order = compare_identifiers(pre_release, other.pre_release); order != 0)
        return order;
    // Without build metadata ranks below with; compare_identifiers gives exactly that for an empty list.
    return compare_identifiers(build, other.build);
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) { return Parser(text).parse(); }

}

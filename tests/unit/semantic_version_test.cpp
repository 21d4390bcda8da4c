/*
 * Pins down how version text is parsed, ordered and refused. The version helper turns a literal
 * into a value through parse_semantic_version, and the ordering and field tests build on it. The
 * refusal test calls the parser directly, because there the error text is the result under test.
 * Together they fix the upper end of the number range: 18446744073709551615 is accepted and one
 * more is refused.
 */
#include "lib/update/semantic_version.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    // The failure message calls error(), which GoogleTest evaluates only when the check fails. The
    // helper goes on after a failed check, since ASSERT macros need a void function, and value_or
    // then supplies a default version so that the caller still has something to compare.
    SemanticVersion version(std::string_view text)
    {
        auto parsed = parse_semantic_version(text);
        EXPECT_TRUE(parsed) << text << ": " << parsed.error();
        return parsed.value_or(SemanticVersion {});
    }

    TEST(SemanticVersion, OrdersNumbersThenPreReleaseThenBuildMetadata)
    {
        // Each version ranks strictly below every one after it.
        char const* const ascending[] = {
            "0.2.9",
            "0.2.78-0",
            "0.2.78-2",
            "0.2.78-11", // numeric pre-release identifiers by value
            "0.2.78-alpha", // numeric before alphanumeric
            "0.2.78-alpha.1", // a longer set of equal identifiers ranks higher
            "0.2.78-alpha.beta",
            "0.2.78-beta",
            "0.2.78-beta.1",
            "0.2.78-beta.1+1", // build metadata orders too
            "0.2.78-rc.1",
            "0.2.78", // a release above its pre-releases
            "0.2.78+1", // without build metadata below with
            "0.2.78+01", // same value, more leading zeros
            "0.2.78+2",
            "0.2.78+10",
            "0.2.78+build",
            "0.2.78+build.1",
            "0.2.79-beta.1",
            "0.2.79",
            "0.10.0",
            "1.0.0",
            "18446744073709551615.0.0",
        };
        // Comparing all 253 pairs of the 23 versions, not just neighbours, also catches an
        // ordering that is not transitive.
        for (std::size_t i = 0; i < std::size(ascending); ++i) {
            EXPECT_EQ(version(ascending[i]), version(ascending[i])) << ascending[i];
            for (std::size_t j = i + 1; j < std::size(ascending); ++j)
                EXPECT_LT(version(ascending[i]), version(ascending[j])) << ascending[i] << " < " << ascending[j];
        }
    }

    TEST(SemanticVersion, KeepsEveryPart)
    {
        auto parsed = version("1.22.333-beta.4+build.05");
        EXPECT_EQ(parsed.major, 1u);
        EXPECT_EQ(parsed.minor, 22u);
        EXPECT_EQ(parsed.patch, 333u);
        EXPECT_EQ(parsed.pre_release, (std::vector<std::string> { "beta", "4" }));
        // Identifiers stay text, so the leading zero of 05 survives. Pre-release numbers differ:
        // 1.2.3-01 is refused below.
        EXPECT_EQ(parsed.build, (std::vector<std::string> { "build", "05" }));
    }

    TEST(SemanticVersion, RefusesAnythingButTheStrictForm)
    {
        struct Case {
            char const* text;
            char const* description;
        };
        // Descriptions are compared word for word, so a change to the parser's wording breaks
        // these cases. A missing identifier at the end counts as an empty segment, while a..b
        // reports the second dot as unexpected.
        Case const cases[] = {
            { "v0.2.79", "unexpected character 'v' while parsing major version number" },
            { " 0.2.79", "unexpected character ' ' while parsing major version number" },
            { "0.2.79 ", "unexpected character ' ' after patch version number" },
            { "", "empty string, expected a semantic version" },
            { "0.2", "unexpected end of input while parsing patch version number" },
            { "0.2.", "unexpected end of input while parsing patch version number" },
            { "0..2", "unexpected character '.' while parsing minor version number" },
            { "01.2.3", "invalid leading zero in major version number" },
            { "1.2.3-", "empty identifier segment in pre-release identifier" },
            { "1.2.3-01", "invalid leading zero in pre-release identifier" },
            { "1.2.3-a..b", "unexpected character '.' while parsing pre-release identifier" },
            { "1.2.3-a_b", "unexpected character '_' after patch version number" },
            { "1.2.3+", "empty identifier segment in build metadata" },
            { "1.2.3+a+b", "unexpected character '+' after patch version number" },
            { "18446744073709551616.0.0", "value of major version number exceeds u64::MAX" },
        };
        for (auto const& c : cases) {
            auto parsed = parse_semantic_version(c.text);
            // Leaves the test at the first accepted text, because the next line reads error(),
            // which needs a failed result.
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error(), c.description) << c.text;
        }
    }

}
}

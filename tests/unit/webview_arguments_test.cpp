/*
 * Checks how the host resolver rule gets into the web view's argument variable. The first test
 * pins the rule's text, the second runs a table through extended_webview_arguments, which takes
 * and returns plain values, and the last lets extend_webview_arguments change the real process
 * environment twice.
 */
#include "lib/startup/webview_arguments.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace qm {
namespace {

    std::string const RULE(HOST_RESOLVER_RULE);

    struct Case {
        char const* name;
        // Nothing means the variable is unset; an empty value gives the same result.
        std::optional<std::string> current;
        std::optional<std::string> extended; // nothing: left unchanged
    };

    TEST(WebviewArguments, RuleIsTheFortySevenCharacterText)
    {
        EXPECT_EQ(HOST_RESOLVER_RULE.size(), 47u);
        // The rule begins with the marker, so a search for the marker also finds a rule added by
        // an earlier start.
        EXPECT_TRUE(HOST_RESOLVER_RULE.starts_with(HOST_RESOLVER_MARKER));
    }

    TEST(WebviewArguments, ExtendsOrKeepsTheVariable)
    {
        // One blank goes before the rule even if the text already ends in one, hence two in
        // "trailing blank kept". Invalid UTF-8 is replaced whole, marker or not.
        Case const cases[] = {
            { "absent", std::nullopt, RULE },
            { "empty", "", RULE },
            { "three blanks", "   ", RULE },
            { "Unicode blanks", "\u00A0\u3000\t", RULE },
            { "one argument", "--disable-gpu", "--disable-gpu " + RULE },
            { "trailing blank kept", "--disable-gpu ", "--disable-gpu  " + RULE },
            { "own rule kept", R"(--foo --host-resolver-rules="MAP example.test 10.0.0.1" --bar)", std::nullopt },
            { "marker in other case", "--HOST-RESOLVER-RULES=x", "--HOST-RESOLVER-RULES=x " + RULE },
            { "invalid UTF-8", std::string("--disable-gpu \xff\xfe"), RULE },
            { "invalid UTF-8 with a rule", std::string("--host-resolver-rules \xff"), RULE },
        };
        for (auto const& c : cases)
            EXPECT_EQ(extended_webview_arguments(c.current), c.extended) << c.name;
    }

    TEST(WebviewArguments, WritesTheProcessEnvironment)
    {
        ::setenv(WEBVIEW_ARGUMENTS_VARIABLE, "--disable-gpu", 1);
        ASSERT_TRUE(extend_webview_arguments());
        EXPECT_EQ(std::string(std::getenv(WEBVIEW_ARGUMENTS_VARIABLE)), "--disable-gpu " + RULE);
        // A second start finds its own rule and adds nothing.
        ASSERT_TRUE(extend_webview_arguments());
        EXPECT_EQ(std::string(std::getenv(WEBVIEW_ARGUMENTS_VARIABLE)), "--disable-gpu " + RULE);
        ::unsetenv(WEBVIEW_ARGUMENTS_VARIABLE);
    }

}
}

/*
 * Checks the text rules for previews: which labels are valid, which addresses a preview may open
 * and where its top frame may navigate. The rules are plain functions of their input, so no shell
 * is needed and each test walks a table of texts. The address tables are run through both
 * validate_preview_url and is_http_url, which must agree on each entry.
 */
#include "lib/preview/preview_page_events.h"
#include "lib/preview/preview_rules.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    // Nothing has to follow the prefix, so "preview-" alone is valid, and hyphens may be repeated
    // or come last.
    TEST(PreviewLabelRule, Valid)
    {
        for (char const* label :
            { "preview-", "preview-abc", "preview-0123456789abcdef", "preview-a-b--c", "preview--" })
            EXPECT_TRUE(validate_preview_label(label)) << label;
        EXPECT_TRUE(validate_preview_label("preview-" + std::string(5000, 'a'))); // no maximum length
    }

    // "main" is among the refused labels: it is the label preview events are sent to, so a preview
    // must not be able to take it.
    TEST(PreviewLabelRule, Invalid)
    {
        char const* const labels[] = {
            "preview", // the prefix without its hyphen
            "Preview-abc", // uppercase first letter
            "preview-Abc", // uppercase after the prefix
            "preview-\xc3\xa9", // a non-ASCII letter
            "preview-a_b", // underscore
            "xpreview-abc", // the prefix later than at the start
            "my-preview-abc",
            "main",
            "",
            "preview-a b",
            "preview-a:b",
            "preview-a.b",
            "prev",
        };
        for (char const* label : labels) {
            auto checked = validate_preview_label(label);
            // The loop must stop here if a label passes, since a result that holds a value has no
            // error to read on the next line.
            ASSERT_FALSE(checked) << label;
            EXPECT_EQ(checked.error(), "Invalid preview webview label") << label;
        }
    }

    TEST(PreviewUrlRule, WebAddressesWithAHostPass)
    {
        struct Case {
            char const* url;
            char const* parsed;
        };
        Case const cases[] = {
            { "http://example.com", "http://example.com/" },
            { "https://example.com/a/b?x=1&y=2#part", "https://example.com/a/b?x=1&y=2#part" },
            { "http://localhost:5173/index.html", "http://localhost:5173/index.html" },
            { "https://127.0.0.1:8767/preview?path=a%20b", "https://127.0.0.1:8767/preview?path=a%20b" },
            { "HTTPS://Example.COM", "https://example.com/" },
        };
        for (auto const& c : cases) {
            auto url = validate_preview_url(c.url);
            ASSERT_TRUE(url) << c.url;
            EXPECT_EQ(url->href(), c.parsed);
            EXPECT_TRUE(is_http_url(c.url)) << c.url;
        }
    }

    TEST(PreviewUrlRule, EverythingElseFails)
    {
        char const* const urls[] = { "about:blank", "file:///home/user/a.html", "ftp://example.com/file",
            "data:text/html,<p>hi</p>", "relative/path.html", "/absolute/path", "", "mailto:someone@example.com",
            "javascript:alert(1)", "http://", "https://exa mple.com/" };
        for (char const* url : urls) {
            auto checked = validate_preview_url(url);
            ASSERT_FALSE(checked) << url;
            EXPECT_EQ(checked.error(), "Preview pages must use an absolute HTTP or HTTPS URL") << url;
            EXPECT_FALSE(is_http_url(url)) << url;
        }
    }

    // The top frame's filter; inner frames may still load documents of their own kinds, as the window shows.
    TEST(PreviewNavigationFilter, TopFrameTakesWebAddressesOnly)
    {
        EXPECT_TRUE(allow_preview_navigation("https://example.com/next"));
        EXPECT_TRUE(allow_preview_navigation("http://localhost:8000/"));
        for (char const* url : { "about:blank", "file:///etc/passwd", "data:text/html,x", "mailto:a@b.c",
                 "quillmere://localhost/", "blob:https://a.b/1" })
            EXPECT_FALSE(allow_preview_navigation(url)) << url;
    }

}
}

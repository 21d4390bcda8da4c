/*
 * Checks which addresses the main view may load, which it may show only in a frame and which it
 * refuses, then which ones may open in the browser. The decision depends on the address and on
 * whether it targets this view or a new window. A last test reads the content rules, which are
 * JSON text, and checks that they block web and file documents in the top frame alone, leaving
 * room for the loopback frames.
 */
#include "lib/page_policy/main_view_navigation.h"

#include "common/json.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    // Prints the address on failure, as the callers loop over many.
    void expect_decision(std::string_view uri, NavigationTarget target, MainViewNavigation expected)
    {
        EXPECT_EQ(decide_main_view_navigation(uri, target), expected) << uri;
    }

    TEST(MainViewPolicy, TheApplicationsOwnDocumentsAndFrameMadeOnesLoad)
    {
        for (auto uri : { "quillmere://localhost/", "quillmere://localhost/?after-crash", "about:blank", "about:srcdoc",
                 "data:text/html,<p>x</p>", "blob:quillmere://localhost/1f2e" })
            expect_decision(uri, NavigationTarget::ThisView, MainViewNavigation::Load);
    }

    // The port is free or absent, and the host is compared without regard to case: LOCALHOST:9000
    // counts as loopback.
    TEST(MainViewPolicy, LoopbackPagesLoadOnlyInFramesWhereverThePageSendsThem)
    {
        // The runtime's previews and the page's other loopback frames; what the document holds never counts.
        for (auto uri : { "http://127.0.0.1:8767/preview/index.html", "http://localhost:8767/", "http://127.0.0.1/",
                 "http://LOCALHOST:9000/page" })
            expect_decision(uri, NavigationTarget::ThisView, MainViewNavigation::LoadInFrameOnly);
    }

    TEST(MainViewPolicy, EverythingElseIsRefusedBeforeAnyRequest)
    {
        struct Case {
            char const* uri;
            NavigationTarget target;
        };
        // Most rows are near misses of an accepted address. "localhost.example.com" shows that the
        // host is compared whole and not by its beginning, and the last two rows load in this view
        // or a frame but are refused as new windows.
        Case const cases[] = {
            { "https://example.com/", NavigationTarget::ThisView },
            { "https://127.0.0.1:8767/", NavigationTarget::ThisView }, // the policy's frames are plain http
            { "http://127.0.0.2:8767/", NavigationTarget::ThisView },
            { "http://localhost.example.com/", NavigationTarget::ThisView },
            { "file:///etc/passwd", NavigationTarget::ThisView }, // a file dropped on the view
            { "mailto:someone@example.com", NavigationTarget::ThisView },
            { "quillmere://elsewhere/", NavigationTarget::ThisView },
            { "http://127.0.0.1:8767/", NavigationTarget::NewWindow },
            { "about:blank", NavigationTarget::NewWindow },
        };
        for (auto const& entry : cases)
            expect_decision(entry.uri, entry.target, MainViewNavigation::Refuse);
    }

    TEST(MainViewPolicy, OnlyWebAddressesOpenInTheBrowser)
    {
        EXPECT_TRUE(opens_in_browser("https://example.com/a?b"));
        // A loopback page may open in the browser, although the view itself shows it only in a
        // frame.
        EXPECT_TRUE(opens_in_browser("http://127.0.0.1:8767/"));
        EXPECT_FALSE(opens_in_browser("file:///etc/passwd"));
        EXPECT_FALSE(opens_in_browser("mailto:someone@example.com"));
        EXPECT_FALSE(opens_in_browser("quillmere://localhost/"));
    }

    TEST(MainViewPolicy, ContentRulesBlockWebAndFileDocumentsOfTheTopFrameOnly)
    {
        auto rules = Json::parse(main_view_content_rules());
        ASSERT_TRUE(rules.is_array());
        std::vector<std::string> filters;
        for (auto const& rule : rules) {
            EXPECT_EQ(rule["action"], (Json { { "type", "block" } }));
            EXPECT_EQ(rule["trigger"]["resource-type"], Json::array({ "document" }));
            EXPECT_EQ(rule["trigger"]["load-context"], Json::array({ "top-frame" }));
            filters.push_back(rule["trigger"]["url-filter"]);
        }
        // The order counts as well as the content. The anchor ties each filter to the scheme, so
        // "file:" further along in an address does not match.
        EXPECT_EQ(filters, (std::vector<std::string> { "^https?:", "^file:" }));
    }

}
}

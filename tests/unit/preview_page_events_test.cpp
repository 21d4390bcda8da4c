/*
 * Drives the page handlers held in a created preview's spec and checks the lines they log and the
 * events they send to the main window. SetUp creates "preview-a", lets the main thread catch up
 * and copies the view's spec, whose handlers the tests then call. Load times follow the shell's
 * clock, which the tests move with advance_clock, so the elapsed values can be compared exactly.
 * Events are read through emitted(), which settles the main thread first.
 */
#include "lib/preview/preview_page_events.h"
#include "preview_fixture.h"
#include "support/captured_log.h"

namespace qm {
namespace {

    // The page handlers of a created preview, driven on the main thread as the
    // backend drives them, with the shell's log in a temporary file.
    class PreviewPageEvents : public test::PreviewFixture {
    protected:
        void SetUp() override
        {
            // The shell has to be running before create() and settle() can hand work to its main
            // thread.
            PreviewFixture::SetUp();
            ASSERT_EQ(create("preview-a", "https://example.com/"), test::null_answer());
            settle();
            spec = shell.webview("preview-a")->spec;
        }

        // on_main_thread waits for the task, so the captured references stay valid and the log can
        // be read as soon as this returns.
        void page_load(PageLoadEvent event, std::string const& url)
        {
            ASSERT_TRUE(shell.on_main_thread([&] { spec.on_page_load(event, url); }));
        }

        // An event may still be on its way through the main thread when a handler returns, so the
        // queue is worked off before the list is read.
        std::vector<HeadlessShell::EmittedEvent> emitted()
        {
            settle();
            return shell.emitted_events();
        }

        std::string log_text() { return captured_log.text(); }

        test::CapturedLog captured_log;
        // A copy, so the handlers can still be called once the shell has ended, as the last test
        // does.
        ChildWebviewSpec spec;
    };

    void expect_event(HeadlessShell::EmittedEvent const& emitted, std::string const& event, Json const& payload)
    {
        EXPECT_EQ(emitted.target.label, "main");
        EXPECT_EQ(emitted.event, event);
        EXPECT_EQ(emitted.payload.dump(), payload.dump()); // keys in this order
    }

    // A finish with no recorded start counts as zero milliseconds; it is neither an error nor a
    // reason to hold back the navigation event.
    TEST_F(PreviewPageEvents, FinishWithoutStartLogsZeroAndStillEmits)
    {
        page_load(PageLoadEvent::Finished, "https://example.com/");
        // The newline closes the number: without it the search would also accept a longer value
        // that begins with 0.
        EXPECT_NE(log_text().find("[app_lib][INFO] Preview webview page load finished: label=preview-a, "
                                  "url=https://example.com/, elapsed_ms=0\n"),
            std::string::npos)
            << log_text();
        auto events = emitted();
        ASSERT_EQ(events.size(), 1u);
        expect_event(events[0], "preview-webview-navigation",
            Json { { "label", "preview-a" }, { "url", "https://example.com/" } });
    }

    // The starts fall at 0 and 100 ms and the finish at 350 ms, so the time is 350 - 100 = 250,
    // not 350. That finish uses up the start, which is why the second one logs 0.
    TEST_F(PreviewPageEvents, LoadTimeRunsFromTheLatestStartToTheFinish)
    {
        page_load(PageLoadEvent::Started, "https://example.com/");
        shell.advance_clock(std::chrono::milliseconds(100));
        page_load(PageLoadEvent::Started, "https://example.com/next"); // a newer start replaces the older
        shell.advance_clock(std::chrono::milliseconds(250));
        page_load(PageLoadEvent::Finished, "https://example.com/next");
        page_load(PageLoadEvent::Finished, "https://example.com/next"); // no start since the last finish

        auto log = log_text();
        auto first = log.find("url=https://example.com/next, elapsed_ms=250\n");
        ASSERT_NE(first, std::string::npos) << log;
        // Searching from the first match also proves the order: the zero line has to come after
        // the 250 line.
        EXPECT_NE(log.find("url=https://example.com/next, elapsed_ms=0\n", first), std::string::npos) << log;
        EXPECT_EQ(emitted().size(), 2u); // finishes only
    }

    // A start of preview-a is 40 ms old when preview-b finishes. If the views shared one start
    // time, preview-b would log 40 instead of 0.
    TEST_F(PreviewPageEvents, EachPreviewHasItsOwnClock)
    {
        ASSERT_EQ(create("preview-b"), test::null_answer());
        settle();
        auto other = shell.webview("preview-b")->spec;
        page_load(PageLoadEvent::Started, "https://example.com/");
        shell.advance_clock(std::chrono::milliseconds(40));
        ASSERT_TRUE(shell.on_main_thread([&] { other.on_page_load(PageLoadEvent::Finished, "https://b.example/"); }));
        EXPECT_NE(log_text().find("label=preview-b, url=https://b.example/, elapsed_ms=0\n"), std::string::npos)
            << log_text();
    }

    // Four windows are asked for and two events come out, in the order of the requests: the mailto
    // and about:blank addresses are dropped without an event.
    TEST_F(PreviewPageEvents, NewWindowsWithWebAddressesAreReported)
    {
        ASSERT_TRUE(shell.on_main_thread([&] {
            spec.on_new_window("https://elsewhere.example/page");
            spec.on_new_window("mailto:someone@example.com");
            spec.on_new_window("about:blank");
            spec.on_new_window("http://localhost:9/x");
        }));
        auto events = emitted();
        ASSERT_EQ(events.size(), 2u);
        expect_event(events[0], "preview-webview-open-request",
            Json { { "label", "preview-a" }, { "url", "https://elsewhere.example/page" } });
        expect_event(events[1], "preview-webview-open-request",
            Json { { "label", "preview-a" }, { "url", "http://localhost:9/x" } });
    }

    // An empty title is passed on as an empty string, so the main window can tell that the page's
    // title was cleared.
    TEST_F(PreviewPageEvents, EveryTitleChangeIsReportedTheEmptyOneToo)
    {
        ASSERT_TRUE(shell.on_main_thread([&] {
            spec.on_title_changed("Example page");
            spec.on_title_changed("");
        }));
        auto events = emitted();
        ASSERT_EQ(events.size(), 2u);
        expect_event(
            events[0], "preview-webview-title", Json { { "label", "preview-a" }, { "title", "Example page" } });
        expect_event(events[1], "preview-webview-title", Json { { "label", "preview-a" }, { "title", "" } });
    }

    // The filter just returns its answer, so it is called directly on the test's thread. This
    // shows that the created view carries a filter; the rule's further cases are in the preview
    // rules tests.
    TEST_F(PreviewPageEvents, NavigationFilterOfTheCreatedView)
    {
        EXPECT_TRUE(spec.allow_navigation("https://example.com/other"));
        EXPECT_FALSE(spec.allow_navigation("mailto:someone@example.com"));
        EXPECT_FALSE(spec.allow_navigation("file:///etc/passwd"));
    }

    TEST_F(PreviewPageEvents, EventsThatCannotBeEmittedAreDropped)
    {
        // The exit must be complete before the handlers run, or an event could still get through.
        // They are called directly from here on, because the main thread no longer takes tasks.
        shell.close_main_window();
        shell.wait_for_exit();
        spec.on_title_changed("after the end");
        spec.on_page_load(PageLoadEvent::Finished, "https://example.com/");
        EXPECT_NE(log_text().find("elapsed_ms=0"), std::string::npos);
        EXPECT_TRUE(shell.emitted_events().empty());
    }

}
}

/*
 * Runs the application's page policy against a headless shell, reporting by hand what a web
 * engine, a window or a user would do and reading back what the policy asked for. Results show up
 * as recorded page loads, scripts run in the page, close questions, log text and the state of the
 * window. A recorded script call stays unanswered until the test calls its `done`, so the test
 * decides both the answer and the moment it arrives. The fixture starts one shell per test, while
 * cases that end their window or need other start options make a shell for each row. The policy is
 * set before the shell starts in each of them.
 */
#include "lib/page_policy/app_page_policy.h"
#include "lib/page_policy/main_view_navigation.h"
#include "lib/page_policy/window_close.h"
#include "platform/headless/headless_shell.h"
#include "support/captured_log.h"
#include "support/local_storage.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    using namespace std::chrono_literals;

    /// Runs `work` on the main thread of a started shell of its own under the page policy, for cases that each need
    /// a window of their own: what `work` answers, or why the shell did not start.
    template <typename F> auto on_own_shell(F work) -> Result<decltype(work(std::declval<HeadlessShell&>()))>
    {
        // The shell lives only for this call, so `work` must not answer with a reference or
        // pointer into it.
        HeadlessShell shell;
        shell.set_main_page_policy(app_page_policy(shell));
        // A shell that did not start has no main thread to run `work` on, so the reason is handed
        // back for the caller to assert on.
        if (auto started = shell.start([](RunEvent&) {}); !started)
            return error(started.error());
        return shell.on_main_thread([&] { return work(shell); });
    }

    /// The main page of a running headless shell under the application's page policy. The page's events are
    /// reported, and what the policy did is read, on the main thread.
    class MainPage : public testing::Test {
    protected:
        // A failed ASSERT in here keeps the body of the test from running, so the tests need not
        // check again that the shell started.
        void SetUp() override
        {
            shell.set_main_page_policy(app_page_policy(shell));
            ASSERT_TRUE(shell.start([](RunEvent&) {}));
        }

        /// Runs `work` on the main thread and waits for it.
        template <typename F> void on_main(F work)
        {
            // An ASSERT that fails inside `work` leaves that lambda alone: the code after the call
            // to on_main still runs.
            auto done = shell.on_main_thread([&] { work(); });
            ASSERT_TRUE(done) << done.error();
        }

        // The window counts as open for as long as the shell still lists web views under the name
        // "main".
        bool window_open() const { return shell.window_webviews("main").has_value(); }

        /// Whether the window has gone and the program with it.
        bool closed() const
        {
            // The check for an empty list guards `back()`. Exit has to be the last event
            // delivered, so an exit followed by something else does not count as closed.
            return !window_open() && !shell.delivered_events.empty()
                && shell.delivered_events.back() == RunEvent::Kind::Exit;
        }

        /// The external opens asked of the runtime through the main page, by their addresses.
        std::vector<std::string> opened_externally() const
        {
            // Calls are picked by the runtime address in their script, so other scripts the policy
            // runs in the page, such as the check before closing, are not counted. An open without
            // a url shows up as an empty string and so fails the comparison.
            std::vector<std::string> urls;
            for (auto const& call : shell.main_view_calls) {
                if (call.body.find("/external/open") != std::string::npos)
                    urls.push_back(call.arguments.value("url", ""));
            }
            return urls;
        }

        // Declared ahead of the shell, so it is in place before the shell is made and goes away
        // after it.
        test::QuietLog quiet;
        HeadlessShell shell;
    };

    TEST_F(MainPage, ARefusedWebAddressOpensInTheBrowserThroughTheRuntime)
    {
        // The same local address is treated by where it is headed: in this view it may load inside
        // a frame, while a new window for it is refused and handed to the browser. Being refused
        // is not enough to be opened outside, as the file and mailto rows show: the rows that
        // reach the browser are http and https.
        struct Case {
            char const* uri;
            NavigationTarget target;
            MainViewNavigation navigation;
            bool opened;
        };
        Case const cases[] = {
            { "quillmere://localhost/settings", NavigationTarget::ThisView, MainViewNavigation::Load, false },
            { "http://127.0.0.1:8767/preview/", NavigationTarget::ThisView, MainViewNavigation::LoadInFrameOnly,
                false },
            { "https://example.com/", NavigationTarget::ThisView, MainViewNavigation::Refuse, true },
            { "http://127.0.0.1:8767/", NavigationTarget::NewWindow, MainViewNavigation::Refuse, true },
            { "file:///etc/passwd", NavigationTarget::ThisView, MainViewNavigation::Refuse, false },
            { "mailto:someone@example.com", NavigationTarget::NewWindow, MainViewNavigation::Refuse, false },
        };
        for (auto const& entry : cases) {
            on_main([&] {
                // The rows share the fixture's shell, so what an earlier row opened would
                // otherwise be counted again here.
                shell.main_view_calls.clear();
                EXPECT_EQ(shell.main_view_navigation_requested(entry.uri, entry.target), entry.navigation) << entry.uri;
                // The whole list is compared, so an address opened twice fails just as one not
                // opened at all.
                EXPECT_EQ(opened_externally(),
                    entry.opened ? std::vector<std::string> { entry.uri } : std::vector<std::string> {})
                    << entry.uri;
            });
        }
    }

    TEST_F(MainPage, TheExternalOpenSpeaksTheRuntimesProtocolAsThePagesClient)
    {
        on_main([&] {
            shell.main_view_navigation_requested("https://example.com/a?b", NavigationTarget::NewWindow);
            // Checked before the call is indexed below; on failure the lambda ends here and the
            // missing element is not touched.
            ASSERT_EQ(shell.main_view_calls.size(), 1u);
            auto const& call = shell.main_view_calls[0];
            // The address travels as an argument beside the script and is not pasted into its
            // text, so the query in "a?b" arrives unchanged and an address cannot alter the
            // script.
            EXPECT_EQ(call.arguments,
                (Json { { "runtime", "http://127.0.0.1:8767" }, { "tokenHeader", "X-Quillmere-Request-Token" },
                    { "url", "https://example.com/a?b" } }));
            // The script is checked by fragments: where the token comes from, that it goes into
            // the header named by the `tokenHeader` argument, and that the open is a POST.
            EXPECT_NE(call.body.find("${runtime}/runtime/request-token"), std::string::npos) << call.body;
            EXPECT_NE(call.body.find("[tokenHeader]: token"), std::string::npos) << call.body;
            EXPECT_NE(call.body.find("method: \"POST\""), std::string::npos) << call.body;
        });
    }

    TEST_F(MainPage, AnExternalOpenTheRuntimeRefusesIsLogged)
    {
        test::CapturedLog log;
        on_main([&] {
            shell.main_view_navigation_requested("https://example.com/", NavigationTarget::ThisView);
            ASSERT_EQ(shell.main_view_calls.size(), 1u);
            // The test answers for the page's script here. Until `done` is called the open is
            // still pending and there is no failure to log.
            shell.main_view_calls[0].done(error("the runtime answered status 403"));
        });
        // The line must hold both the address and the reason, since the failure reaches the policy
        // long after the click that caused it.
        EXPECT_NE(
            log.text().find("Unable to open https://example.com/ in the browser: the runtime answered status 403"),
            std::string::npos)
            << log.text();
    }

    TEST_F(MainPage, AFailedLoadShowsAnErrorPageOnlyForTheApplicationsOwnDocuments)
    {
        // The answer tells whether an error page is shown. A failed load from another origin gets
        // none, and without the content rules being the cause it is not sent to the browser
        // either, so the list is still empty before the decoy address is tried.
        on_main([&] {
            EXPECT_TRUE(shell.main_view_navigation_failed("quillmere://localhost/", false));
            EXPECT_FALSE(shell.main_view_navigation_failed("http://127.0.0.1:9/", false));
            EXPECT_EQ(opened_externally(), std::vector<std::string> {});
            // Sent to the top frame and kept out by the content rules: the address goes to the browser instead.
            EXPECT_FALSE(shell.main_view_navigation_failed("http://127.0.0.1:8767/decoy", true));
            EXPECT_EQ(opened_externally(), std::vector<std::string> { "http://127.0.0.1:8767/decoy" });
        });
    }

    TEST_F(MainPage, TheTopFrameShowsOnlyTheApplicationsOrigin)
    {
        on_main([&] {
            // The shell must hold the very rules the policy library builds, not a set of its own.
            EXPECT_EQ(shell.main_view_content_rules(), main_view_content_rules());
            EXPECT_TRUE(shell.main_view_may_show("quillmere://localhost/"));
            // This is the address a page is loaded from after its process ended, so refusing it
            // would leave the window without its page after a crash.
            EXPECT_TRUE(shell.main_view_may_show("quillmere://localhost/?after-crash"));
            // The origin has to match as a whole: a blob address that merely contains the
            // application's origin is refused, and so are another host under the same scheme and
            // an empty address.
            for (auto uri : { "about:blank", "data:text/html,<p>x</p>", "blob:quillmere://localhost/1f2e",
                     "http://127.0.0.1:8767/", "quillmere://elsewhere/", "" })
                EXPECT_FALSE(shell.main_view_may_show(uri)) << uri;
        });
    }

    TEST_F(MainPage, OnlyTheApplicationsPageGetsTheMicrophoneAndNothingElse)
    {
        struct Case {
            PermissionRequest request;
            char const* page;
            bool granted;
        };
        // A request is granted or refused as one: asking for audio and video together is refused
        // outright and not cut down to the microphone. The page's address counts as much as the
        // request, so the same audio request fails from another origin or from a page without an
        // address.
        Case const cases[] = {
            { { .audio = true }, "quillmere://localhost/", true },
            { { .audio = true }, "quillmere://localhost/?after-crash", true },
            { { .audio = true, .video = true }, "quillmere://localhost/", false },
            { { .video = true }, "quillmere://localhost/", false },
            // Any other permission (notifications, location, …).
            { {}, "quillmere://localhost/", false },
            { { .audio = true }, "http://127.0.0.1:8767/", false },
            { { .audio = true }, "quillmere://elsewhere/", false },
            { { .audio = true }, "", false },
        };
        on_main([&] {
            for (auto const& entry : cases)
                EXPECT_EQ(shell.main_view_permission_requested(entry.request, entry.page), entry.granted)
                    << entry.page << " audio " << entry.request.audio << " video " << entry.request.video;
        });
    }

    TEST_F(MainPage, APageWhoseProcessEndedIsLoadedAgainMarkedSo)
    {
        test::CapturedLog log;
        on_main([&] { shell.main_view_process_ended("crashed"); });
        // A second end, for another reason, still leads to a new load.
        on_main([&] { shell.main_view_process_ended("exceeded its memory limit"); });
        on_main([&] {
            // Both loads use the same address: the mark is not added a second time to a page that
            // already carries it.
            EXPECT_EQ(shell.main_view_loads,
                (std::vector<std::string> {
                    "quillmere://localhost/?after-crash", "quillmere://localhost/?after-crash" }));
            EXPECT_TRUE(window_open());
        });
        // The reason given by the engine is put into the middle of the sentence, so "crashed"
        // reads "web process crashed".
        EXPECT_NE(
            log.text().find("The application page's web process crashed; loading the page again"), std::string::npos)
            << log.text();
    }

    TEST_F(MainPage, APageWhoseProcessEndsWhileTheWindowClosesIsNotLoadedAgain)
    {
        on_main([&] {
            // The order matters: the close is already under way when the process ends. The same
            // event without it loads the page again, but here no page is left to answer, so the
            // window closes.
            shell.main_window_close_requested();
            shell.main_view_process_ended("crashed");
            EXPECT_EQ(shell.main_view_loads, std::vector<std::string> {});
            EXPECT_TRUE(closed());
        });
    }

    // Not on the fixture, because the case needs its own event handler: the process has to end
    // while Exit is being delivered.
    TEST(MainPageExit, APageWhoseProcessEndsOnceTheExitWentThroughIsNotLoadedAgain)
    {
        test::QuietLog quiet;
        HeadlessShell shell;
        shell.set_main_page_policy(app_page_policy(shell));
        std::vector<std::string> loads;
        ASSERT_TRUE(shell.start([&](RunEvent& event) {
            if (event.kind() != RunEvent::Kind::Exit)
                return;
            shell.main_view_process_ended("was ended");
            // Copied on the spot, while the Exit event is handled; the test reads the copy after
            // `wait_for_exit` has returned.
            loads = shell.main_view_loads;
        }));
        shell.request_exit(0);
        EXPECT_EQ(shell.wait_for_exit(), 0);
        EXPECT_EQ(loads, std::vector<std::string> {});
    }

    TEST(MainPageBackground, TheWindowShowsTheStoredThemeUntilThePagePaints)
    {
        constexpr char DARK[] = "#111311";
        constexpr char LIGHT[] = "#f5f7f4";
        // Both desktops name the same theme. What makes the second one dark is the override with
        // its ":dark" ending.
        ToolkitAppearance const light_desktop { .theme_name = "Adwaita" };
        ToolkitAppearance const dark_desktop { .theme_override = "Adwaita:dark", .theme_name = "Adwaita" };
        struct Case {
            char const* name;
            std::vector<test::StoredItem> stored;
            ToolkitAppearance desktop;
            char const* background;
        };
        // The light and dark rows run on the opposite desktop, so they pass only if the stored
        // choice wins over it. Nothing stored is not the same as "system": on a light desktop the
        // first gives DARK and the second LIGHT.
        Case const cases[] = {
            { "nothing stored", {}, light_desktop, DARK },
            { "light", { { "quillmere-theme", u"light" } }, dark_desktop, LIGHT },
            { "dark", { { "quillmere-theme", u"dark" } }, light_desktop, DARK },
            { "system on a light desktop", { { "quillmere-theme", u"system" } }, light_desktop, LIGHT },
            { "system on a dark desktop", { { "quillmere-theme", u"system" } }, dark_desktop, DARK },
        };
        for (auto const& entry : cases) {
            // A new folder for each row keeps the theme stored by one from reaching the next. It
            // is declared before the shell, so the folder outlasts the shell that uses it.
            test::TempDir data;
            AppDirectories directories { .app_data_dir = data.path() };
            // With nothing stored no file is written, so that row covers storage that does not
            // exist rather than storage that is empty.
            if (!entry.stored.empty()) {
                ASSERT_TRUE(test::write_local_storage(
                    test::app_local_storage_file(webview_data_dir(directories)), entry.stored))
                    << entry.name;
            }
            HeadlessShell shell;
            shell.set_main_page_policy(app_page_policy(shell));
            // The storage is complete by now; the folders given here are how the policy's reader
            // finds it.
            ASSERT_TRUE(shell.start([](RunEvent&) {}, {}, directories));
            EXPECT_EQ(
                shell.on_main_thread([&] { return shell.main_window_background(entry.desktop); }), entry.background)
                << entry.name;
        }
        // Without a data folder there is no storage to read.
        EXPECT_EQ(
            on_own_shell([&](HeadlessShell& shell) { return shell.main_window_background(light_desktop); }), DARK);
    }

    // Builds the question expected while the page's language is English. The underscores belong to
    // the labels and mark the letter that picks the button.
    CloseQuestion english_question(std::string text)
    {
        return { .text = std::move(text), .cancel = "_Cancel", .close = "_Close" };
    }

    TEST_F(MainPage, APageWithoutUnloadListenersClosesAtOnce)
    {
        // Makes the headless shell close the page as soon as it is asked. The other tests leave
        // this off and report the page's end themselves, which lets them stop halfway through a
        // close.
        shell.page_closes_when_asked = true;
        on_main([&] {
            shell.main_window_close_requested();
            EXPECT_EQ(shell.page_close_asks, 1);
            EXPECT_EQ(shell.close_questions, std::vector<CloseQuestion> {});
            EXPECT_TRUE(closed());
        });
    }

    TEST_F(MainPage, ThePagesOwnUnloadQuestionIsTheShellsAndKeepsTheWindowWhenDeclined)
    {
        on_main([&] {
            // Leaving the page otherwise than by closing the window keeps the engine's own prompt.
            EXPECT_FALSE(shell.main_view_unload_question("notes.txt is not saved"));

            shell.main_window_close_requested();
            EXPECT_TRUE(shell.main_view_unload_question("Close the window? notes.txt is not saved."));
            EXPECT_EQ(shell.close_questions,
                std::vector<CloseQuestion> { english_question("Close the window? notes.txt is not saved.") });
            // Another click of the close button brings the question forward instead of asking again.
            shell.main_window_close_requested();
            // One question stays open and the page has still been asked once, so repeated clicks
            // cannot pile up questions.
            EXPECT_EQ(shell.close_question_presents, 1);
            EXPECT_EQ(shell.page_close_asks, 1);

            shell.close_question_answered(false);
            // The user's no is passed back to the page, which is still waiting for an answer to
            // its unload question.
            EXPECT_EQ(shell.page_unload_answers, std::vector<bool> { false });
            // The engine may close the page anyway after the user declined: the window stays.
            shell.main_view_closed();
            // No check script is run in the page either, unlike after a close that came without a
            // question: the user has already decided.
            EXPECT_EQ(shell.main_view_calls.size(), 0u);
            EXPECT_TRUE(window_open());

            // The next click asks the page again.
            shell.main_window_close_requested();
            // The no ended the first attempt, so this click starts a new one and the count goes
            // from 1 to 2.
            EXPECT_EQ(shell.page_close_asks, 2);
        });
    }

    TEST_F(MainPage, AConfirmedUnloadQuestionClosesTheWindowOnceThePageHasGone)
    {
        on_main([&] {
            shell.main_window_close_requested();
            ASSERT_TRUE(shell.main_view_unload_question(""));
            // A page that gives no text of its own gets the shell's.
            EXPECT_EQ(shell.close_questions,
                std::vector<CloseQuestion> {
                    english_question("Close the window? Changes that are not saved will be lost.") });
            // The yes goes to the page first. The window stays until the engine reports the page
            // closed, so the page can finish unloading.
            shell.close_question_answered(true);
            EXPECT_EQ(shell.page_unload_answers, std::vector<bool> { true });
            EXPECT_TRUE(window_open());
            shell.main_view_closed();
            EXPECT_TRUE(closed());
        });
    }

    // Each row runs on a shell of its own, since two of them end their window. The answer has
    // three outcomes: a text, even an empty one, means the page holds work and the user is asked;
    // no text means it lets go; an error means it cannot be asked. The last two close the window.
    TEST_F(MainPage, APageThatAnsweredLateIsAskedAgainByTheShell)
    {
        struct Case {
            char const* name;
            Result<std::optional<std::string>> answer;
            bool asked;
        };
        Case const cases[] = {
            { "the page holds its work", std::optional<std::string>("notes.txt is not saved"), true },
            { "the page holds its work without a text", std::optional<std::string>(""), true },
            { "the page lets go", std::optional<std::string>(), false },
            { "the page cannot say", error("the page went away"), false },
        };
        for (auto const& entry : cases) {
            auto done = on_own_shell([&](HeadlessShell& shell) {
                shell.main_window_close_requested();
                // The engine closed the page without the page's question: the shell checks with the page, once.
                shell.main_view_closed();
                // The repeated report must not start a second check, which the count of one call
                // below confirms.
                shell.main_view_closed();
                ASSERT_EQ(shell.main_view_calls.size(), 1u) << entry.name;
                EXPECT_NE(shell.main_view_calls[0].body.find("beforeunload"), std::string::npos);
                // While the check is unanswered the window has to stay, or work the page still
                // holds would be lost.
                EXPECT_TRUE(shell.window_webviews("main")) << entry.name;
                shell.main_view_calls[0].done(entry.answer);
                EXPECT_EQ(shell.close_questions.size(), entry.asked ? 1u : 0u) << entry.name;
                // The window remains exactly in the rows where a question is now open, waiting for
                // the user.
                EXPECT_EQ(shell.window_webviews("main").has_value(), entry.asked) << entry.name;
            });
            ASSERT_TRUE(done) << entry.name << ": " << done.error();
        }
    }

    // Two sources can answer here, the page's late question and the shell's own check. Whichever
    // the user has answered decides, and the other must change nothing.
    TEST_F(MainPage, APagesLateQuestionAfterTheEngineClosedItIsAnsweredOnceAndItsYesClosesTheWindow)
    {
        for (bool const confirmed : { false, true }) {
            auto done = on_own_shell([&](HeadlessShell& shell) {
                shell.main_window_close_requested();
                // A busy page: the engine closes it without its answer, then the page asks after all.
                shell.main_view_closed();
                ASSERT_TRUE(shell.main_view_unload_question("notes.txt is not saved"));
                // With false the window stays. With true it closes at once, since no further
                // report of the page's end will come to wait for.
                shell.close_question_answered(confirmed);
                EXPECT_EQ(shell.page_unload_answers, std::vector<bool> { confirmed });
                // The engine has closed the page already and does not close it again on the page's yes.
                EXPECT_EQ(shell.window_webviews("main").has_value(), !confirmed) << confirmed;
                // The shell's own check, answered after the user, changes nothing.
                ASSERT_EQ(shell.main_view_calls.size(), 1u);
                // This answer says the page lets go, which closes the window when nobody was
                // asked. After a no it must not do so, and after a yes it arrives when the window
                // has already gone.
                shell.main_view_calls[0].done(std::optional<std::string>());
                EXPECT_EQ(shell.close_questions.size(), 1u) << confirmed;
                EXPECT_EQ(shell.window_webviews("main").has_value(), !confirmed) << confirmed;
            });
            ASSERT_TRUE(done) << confirmed << ": " << done.error();
        }
    }

    TEST_F(MainPage, APageThatDoesNotAnswerCannotHoldTheWindow)
    {
        on_main([&] {
            shell.main_window_close_requested();
            // One millisecond short of the limit, a click still asks the page again, as no
            // question is open that could be brought forward.
            shell.advance_clock(PAGE_CLOSE_ANSWER_TIME - 1ms);
            shell.main_window_close_requested();
            EXPECT_EQ(shell.page_close_asks, 2);
            EXPECT_TRUE(window_open());
            // The time runs from the first ask of the attempt.
            shell.advance_clock(1ms);
            // The full time has now passed since the first ask but 1 ms since the second. If the
            // second ask had restarted the time, the window would still be open; instead it closes
            // without a third ask.
            shell.main_window_close_requested();
            EXPECT_EQ(shell.page_close_asks, 2);
            EXPECT_TRUE(closed());
        });
    }

    TEST_F(MainPage, APageTheEngineNoLongerHearsFromCannotHoldTheWindow)
    {
        on_main([&] {
            shell.main_window_close_requested();
            // Set after the first ask, so the page was still heard from when the attempt began.
            // The next click then closes without waiting for the time to pass: the clock is not
            // moved in this test.
            shell.page_responsive = false;
            shell.main_window_close_requested();
            EXPECT_EQ(shell.page_close_asks, 1);
            EXPECT_TRUE(closed());
        });
    }

    TEST_F(MainPage, TheCloseQuestionSpeaksThePagesLanguage)
    {
        on_main([&] {
            shell.main_view_language_changed("zh-CN");
            // The language applies to the labels of the page's own dialogs as well as to the close
            // question.
            EXPECT_EQ(shell.page_dialog_texts().ok, "确定(_O)");
            shell.main_window_close_requested();
            // The page gives no text, so the sentence shown is the shell's own, and it too must be
            // in the page's language.
            ASSERT_TRUE(shell.main_view_unload_question(""));
            EXPECT_EQ(shell.close_questions,
                (std::vector<CloseQuestion> {
                    { .text = "要关闭窗口吗？未保存的更改将会丢失。", .cancel = "取消(_C)", .close = "关闭(_C)" } }));
            // Declined first, so the change back to English happens with no question open.
            shell.close_question_answered(false);
            shell.main_view_language_changed("en");
            EXPECT_EQ(shell.page_dialog_texts().ok, "_OK");
        });
    }

}
}

/*
 * Drives the preview commands against a test shell and checks the answers, the views in the shell
 * and the registry that ties labels to views. Arguments are judged before the registry lock is
 * taken; under the lock a command looks up its label, and some commands adopt an open view that
 * the registry does not know. A layout call carries an epoch that lets late calls be dropped, and
 * one preview at a time counts as visible while others are parked off screen. Several tests make
 * the shell refuse, throw or stall, to pin down what state a failed command leaves behind.
 */
#include "lib/preview/find_preview_webview.h"
#include "lib/preview/preview_link_script.h"
#include "lib/routing/dispatch_command.h"
#include "preview_fixture.h"

#include <cmath>
#include <future>
#include <limits>

namespace qm {
namespace {

    using test::null_answer;

    // Where a preview that is not shown is kept: one unit square and far outside the window. The
    // tests take a view with these bounds as hidden.
    constexpr LogicalRect PARKED { -10000, -10000, 1, 1 };

    std::string label_of(int i) { return "preview-" + std::to_string(i); }

    class PreviewCreate : public test::PreviewFixture { };

    TEST_F(PreviewCreate, MakesAParkedViewLoadingTheUrlWithTheLinkScript)
    {
        // The URL is stored in normalised form: scheme and host go to lower case, and the blank in
        // the path becomes %20.
        EXPECT_EQ(create("preview-a", "HTTPS://Example.com/a b"), null_answer());
        settle();
        auto view = shell.webview("preview-a");
        ASSERT_TRUE(view);
        EXPECT_EQ(view->window_label, "main");
        EXPECT_EQ(view->url, "https://example.com/a%20b");
        EXPECT_EQ(view->bounds, PARKED);
        EXPECT_EQ(view->spec.top_frame_script, PREVIEW_LINK_SCRIPT);
        EXPECT_TRUE(registered("preview-a"));
    }

    TEST_F(PreviewCreate, RegisteredLabelAnswersNullAndKeepsItsPage)
    {
        ASSERT_EQ(create("preview-a", "https://one.example/"), null_answer());
        // The second create answers like a success, but its URL is dropped. A caller that wants
        // another page has to navigate.
        EXPECT_EQ(create("preview-a", "https://two.example/"), null_answer());
        settle();
        EXPECT_EQ(shell.webviews().size(), 1u);
        EXPECT_EQ(shell.webview("preview-a")->url, "https://one.example/");
    }

    TEST_F(PreviewCreate, RulesComeFirstAndTheLabelBeforeTheUrl)
    {
        // Label and URL are both wrong here, and the label's error is the one reported. The next
        // call repairs the label to bring out the URL's error.
        EXPECT_EQ(create("Preview-a", "about:blank"), std::unexpected("Invalid preview webview label"));
        EXPECT_EQ(create("preview-a", "about:blank"),
            std::unexpected("Preview pages must use an absolute HTTP or HTTPS URL"));
        // Rejected arguments must not get as far as a request to the shell.
        EXPECT_TRUE(shell.webview_requests().empty());
    }

    TEST_F(PreviewCreate, SixteenRegisteredRefuseTheSeventeenth)
    {
        // Registers preview-0 to preview-14, which is fifteen. preview-15 below is then the
        // sixteenth and last to fit, and preview-16 the seventeenth.
        for (int i = 0; i < 15; ++i)
            ASSERT_EQ(create(label_of(i)), null_answer());
        EXPECT_EQ(create(label_of(15)), null_answer()); // 15 still allow one more
        EXPECT_EQ(create(label_of(16)), std::unexpected("Too many preview webviews are open"));
        EXPECT_EQ(create(label_of(3)), null_answer()); // a registered label answers null even then
        settle();
        EXPECT_EQ(shell.webviews().size(), 16u);
        EXPECT_FALSE(registered(label_of(16)));
    }

    TEST_F(PreviewCreate, WebviewOfTheMainWindowIsAdoptedEvenWithSixteenRegistered)
    {
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(create(label_of(i)), null_answer());
        // Made directly through the shell, so the view is open in the main window while the
        // registry has no entry for it.
        auto lost
            = shell.create_child_webview("main", { .label = "preview-lost", .url = "https://lost.example/" }, PARKED);
        ASSERT_TRUE(lost);

        EXPECT_EQ(create("preview-lost", "https://other.example/"), null_answer());
        // The limit of sixteen applies to making new views. Adopting one that is already open
        // takes the count to seventeen.
        EXPECT_EQ(registered_count(), 17u);
        // The equal id shows that the entry refers to the existing view and not to a new one with
        // the same label.
        EXPECT_EQ((*app.registry.lock())->webviews.at("preview-lost").id, lost->id);
        settle();
        EXPECT_EQ(shell.webviews().size(), 17u); // nothing new was made
        EXPECT_EQ(shell.webview("preview-lost")->url, "https://lost.example/");
    }

    TEST_F(PreviewCreate, MissingMainWindowAndRefusedCreationLeaveTheRegistryAsItWas)
    {
        // The refusal happens after the label and URL have passed, so it shows that an entry is
        // added only once the shell has made the view.
        shell.refuse_webview_requests(WebviewOperation::Create, "preview-b", "Web view could not be created");
        EXPECT_EQ(create("preview-b"), std::unexpected("Web view could not be created"));
        EXPECT_FALSE(registered("preview-b"));

        ASSERT_EQ(create("preview-a"), null_answer());
        shell.close_main_window();
        EXPECT_EQ(shell.wait_for_exit(), 0);
        EXPECT_EQ(create("preview-c"), std::unexpected("Main window is unavailable"));
        // preview-a remains registered though its window is gone; a failed create does not tidy up
        // older entries.
        EXPECT_EQ(registered_count(), 1u);
        // preview-x was never registered, yet the answer names the window: its absence is noticed
        // before the label is reported as unknown.
        EXPECT_EQ(
            preview_webview_reload(app, app.registry, "preview-x"), std::unexpected("Main window is unavailable"));
    }

    TEST_F(PreviewCreate, TwoCreatesOfOneNewLabelMakeOneView)
    {
        // With the main thread held, the first creation stays queued and its caller stays inside
        // the command, which gives the second call time to arrive.
        block_main_thread();
        auto first = std::async(std::launch::async, [&] { return create("preview-a", "https://first.example/"); });
        // Needed before the second call starts. Without this wait either thread could take the
        // lock first, and the expected URL would depend on chance.
        ASSERT_TRUE(wait_for_request({ WebviewOperation::Create, "preview-a" }));
        // The first holds the registry lock while it waits for the main thread, so the second waits too.
        auto second = std::async(std::launch::async, [&] { return create("preview-a", "https://second.example/"); });
        release_main_thread();

        EXPECT_EQ(first.get(), null_answer());
        // Once the lock is free the second call finds the label registered, answers null and drops
        // its own URL.
        EXPECT_EQ(second.get(), null_answer());
        settle();
        EXPECT_EQ(shell.webviews().size(), 1u);
        EXPECT_EQ(shell.webview("preview-a")->url, "https://first.example/");
    }

    TEST_F(PreviewCreate, CreationThatTheMainThreadNeverRunsFailsAndLeavesTheLockWhole)
    {
        block_main_thread();
        auto created = std::async(std::launch::async, [&] { return create("preview-a"); });
        ASSERT_TRUE(wait_for_request({ WebviewOperation::Create, "preview-a" }));
        // Has to happen while the main thread is still held; after the release the queued creation
        // could run and succeed.
        shell.main_queue().close(); // the loop ends with the creation still queued
        release_main_thread();

        EXPECT_EQ(created.get(), std::unexpected("The main thread is no longer running"));
        // The lost request comes back as an error value, not as an exception, so the lock is
        // released normally. The close_all below confirms that the registry can still be used.
        EXPECT_FALSE(app.registry.is_broken());
        EXPECT_FALSE(registered("preview-a"));
        EXPECT_EQ(close_all(), null_answer());
    }

    TEST_F(PreviewCreate, RouterRunsThePreviewHandlers)
    {
        auto handlers = shell_command_handlers();
        // Turns the callback style of the router into a plain call. The handler may answer from
        // another thread, so the result passes through a promise, and get() waits for it. A
        // handler that never answered would hang the test here.
        auto invoke = [&](std::string command, Json args) {
            std::promise<Result<Json>> answer;
            auto answered = answer.get_future();
            Invocation invocation { std::move(command), std::move(args),
                [&answer](Result<Json> result) { answer.set_value(std::move(result)); } };
            EXPECT_TRUE(dispatch_command(app, handlers, invocation));
            return answered.get();
        };
        EXPECT_EQ(invoke("preview_webview_create", { { "label", "preview-a" }, { "url", "https://example.com/" } }),
            null_answer());
        EXPECT_EQ(invoke("preview_webview_layout",
                      { { "label", "preview-a" }, { "x", 5 }, { "y", 6 }, { "width", 70 }, { "height", 80 },
                          { "visible", true }, { "zoom", 1.5 }, { "epoch", 1 }, { "viewportHeight", 900 } }),
            null_answer());
        // Whole numbers in the JSON, such as "x": 5, must be accepted for the fractional
        // coordinates of the rectangle.
        EXPECT_EQ(bounds_of("preview-a"), (LogicalRect { 5, 6, 70, 80 }));
        EXPECT_EQ(invoke("preview_webview_navigate", { { "label", "preview-a" }, { "url", "about:blank" } }),
            std::unexpected("Preview pages must use an absolute HTTP or HTTPS URL"));
        EXPECT_EQ(invoke("preview_webview_reload", { { "label", "preview-a" } }), null_answer());
        EXPECT_EQ(invoke("preview_webview_close", { { "label", "preview-a" } }), null_answer());
        // The last preview is already closed at this point, so this also shows that closing an
        // empty registry succeeds.
        EXPECT_EQ(invoke("preview_webview_close_all", Json::object()), null_answer());
        EXPECT_EQ(registered_count(), 0u);
    }

    // Starts each test with two registered previews, neither of them laid out yet. A failed
    // assertion in SetUp keeps the test body from running, so the bodies can rely on both labels.
    class PreviewLayout : public test::PreviewFixture {
    protected:
        void SetUp() override
        {
            PreviewFixture::SetUp();
            ASSERT_EQ(create("preview-a"), null_answer());
            ASSERT_EQ(create("preview-b"), null_answer());
        }
    };

    TEST_F(PreviewLayout, VisibleLayoutGivesTheRectangleAndZoom)
    {
        // A negative x is valid, since a preview may be scrolled partly out of the window.
        EXPECT_EQ(layout("preview-a", 1, true, { -500, 40.5, 640, 480 }, 1.25), null_answer());
        EXPECT_EQ(bounds_of("preview-a"), (LogicalRect { -500, 40.5, 640, 480 }));
        EXPECT_EQ(shell.webview("preview-a")->zoom, 1.25);
        EXPECT_EQ(visible_label(), "preview-a");

        // With visible false the given rectangle and zoom are ignored: the view goes to the
        // parking place whatever they say.
        EXPECT_EQ(layout("preview-a", 2, false, { 0, 0, 10, 10 }, 2.0), null_answer());
        EXPECT_EQ(bounds_of("preview-a"), PARKED);
        EXPECT_EQ(shell.webview("preview-a")->zoom, 1.25); // hiding leaves the zoom alone
        EXPECT_EQ(visible_label(), std::nullopt);
    }

    TEST_F(PreviewLayout, GeometryIsTestedFirst)
    {
        double const nan = std::nan("");
        double const inf = std::numeric_limits<double>::infinity();
        struct Case {
            LogicalRect rect;
            double zoom;
            bool valid;
        };
        // Width and height must be above zero, zoom must lie between 0.5 and 2.0 with both ends
        // included, and infinite or NaN values are refused. Position may be negative. The pairs
        // 0.49 and 0.5, and 2.0 and 2.01, sit on either side of the zoom limits.
        Case const cases[] = {
            { { 0, 0, 0, 100 }, 1, false },
            { { 0, 0, 100, 0 }, 1, false },
            { { 0, 0, -1, 100 }, 1, false },
            { { 0, 0, 100, -5 }, 1, false },
            { { 0, 0, 100, 100 }, 0.49, false },
            { { 0, 0, 100, 100 }, 2.01, false },
            { { 0, 0, 100, 100 }, nan, false },
            { { nan, 0, 100, 100 }, 1, false },
            { { 0, inf, 100, 100 }, 1, false },
            { { 0, 0, inf, 100 }, 1, false },
            { { 0, 0, 100, 100 }, 0.5, true },
            { { 0, 0, 100, 100 }, 2.0, true },
            { { -500, -20, 1e6, 1e6 }, 1, true },
        };
        std::uint64_t epoch = 0;
        for (auto const& c : cases) {
            // The epoch rises with each case; a valid layout with an older epoch would be skipped
            // and still answer null, hiding a failure.
            auto answer = layout("preview-a", ++epoch, true, c.rect, c.zoom);
            if (c.valid)
                EXPECT_EQ(answer, null_answer()) << c.rect.x << " " << c.rect.width << " " << c.zoom;
            else
                EXPECT_EQ(answer, std::unexpected("Invalid preview webview layout"))
                    << c.rect.x << " " << c.rect.width << " " << c.zoom;
        }
        // The label is wrong as well, but the empty rectangle is reported. With the fixture's
        // default rectangle the next call gets past the geometry and fails on the label.
        EXPECT_EQ(layout("Bad", 100, true, { 0, 0, 0, 0 }), std::unexpected("Invalid preview webview layout"));
        EXPECT_EQ(layout("Bad", 100, true), std::unexpected("Invalid preview webview label"));
    }

    TEST_F(PreviewLayout, OlderEpochsAreIgnoredAndEqualOnesApplied)
    {
        ASSERT_EQ(layout("preview-a", 5, true, { 1, 1, 100, 100 }), null_answer());
        // Epoch 3 arrives after 5 and is dropped without an error, so the answer alone does not
        // tell a caller whether the layout took effect.
        EXPECT_EQ(layout("preview-a", 3, true, { 2, 2, 200, 200 }), null_answer());
        EXPECT_EQ(bounds_of("preview-a"), (LogicalRect { 1, 1, 100, 100 }));
        EXPECT_EQ(layout_epoch(), 5u);

        // The test is for older, not for older or equal: a second layout with epoch 5 replaces the
        // first.
        EXPECT_EQ(layout("preview-a", 5, true, { 3, 3, 300, 300 }), null_answer());
        EXPECT_EQ(bounds_of("preview-a"), (LogicalRect { 3, 3, 300, 300 }));
    }

    TEST_F(PreviewLayout, MissingPreviewStillTakesTheEpoch)
    {
        ASSERT_EQ(layout("preview-a", 1, true, { 1, 1, 100, 100 }), null_answer());
        // The epoch is recorded before the label is looked up, so even this failed call raises it
        // from 1 to 7. Epoch 6 below is then too old for preview-a, whose bounds stay as epoch 1
        // left them.
        EXPECT_EQ(layout("preview-gone", 7, true), std::unexpected("Preview webview is no longer available"));
        EXPECT_EQ(layout_epoch(), 7u);
        EXPECT_EQ(layout("preview-a", 6, true, { 2, 2, 200, 200 }), null_answer()); // stale
        EXPECT_EQ(bounds_of("preview-a"), (LogicalRect { 1, 1, 100, 100 }));

        EXPECT_EQ(close_all(), null_answer());
        // Going back to 0 lets a caller start counting afresh. If 7 were kept, the layout of
        // preview-c with epoch 1 would be dropped.
        EXPECT_EQ(layout_epoch(), 0u);
        ASSERT_EQ(create("preview-c"), null_answer());
        EXPECT_EQ(layout("preview-c", 1, true, { 4, 4, 400, 400 }), null_answer());
        EXPECT_EQ(bounds_of("preview-c"), (LogicalRect { 4, 4, 400, 400 }));
    }

    TEST_F(PreviewLayout, LayoutNeverAdoptsAnUnregisteredView)
    {
        ASSERT_TRUE(shell.create_child_webview("main", { .label = "preview-lost" }, PARKED));
        // Unlike create and navigate, layout consults the registry alone, so an open view without
        // an entry counts as missing.
        EXPECT_EQ(layout("preview-lost", 1, true), std::unexpected("Preview webview is no longer available"));
        EXPECT_FALSE(registered("preview-lost"));
    }

    TEST_F(PreviewLayout, ShowingOnePreviewParksTheOneShownBefore)
    {
        ASSERT_EQ(layout("preview-a", 1, true, { 1, 1, 100, 100 }), null_answer());
        // One call changes two views: preview-a is parked without a layout call of its own, and
        // preview-b takes its rectangle.
        EXPECT_EQ(layout("preview-b", 2, true, { 2, 2, 200, 200 }), null_answer());
        EXPECT_EQ(bounds_of("preview-a"), PARKED);
        EXPECT_EQ(bounds_of("preview-b"), (LogicalRect { 2, 2, 200, 200 }));
        EXPECT_EQ(visible_label(), "preview-b");

        EXPECT_EQ(layout("preview-a", 3, true, { 1, 1, 100, 100 }), null_answer());
        EXPECT_EQ(bounds_of("preview-b"), PARKED);
        EXPECT_EQ(visible_label(), "preview-a");
    }

    TEST_F(PreviewLayout, HidingAnotherPreviewKeepsTheShownOne)
    {
        ASSERT_EQ(layout("preview-a", 1, true, { 1, 1, 100, 100 }), null_answer());
        // Hiding clears the visible label only if it belongs to the preview being hidden. Here it
        // names preview-a, which has to stay put.
        EXPECT_EQ(layout("preview-b", 2, false), null_answer());
        EXPECT_EQ(visible_label(), "preview-a");
        EXPECT_EQ(bounds_of("preview-a"), (LogicalRect { 1, 1, 100, 100 }));
        EXPECT_EQ(bounds_of("preview-b"), PARKED);
    }

    TEST_F(PreviewLayout, FailedParkingAnswersItsErrorAfterTakingTheLabel)
    {
        ASSERT_EQ(layout("preview-a", 1, true, { 1, 1, 100, 100 }), null_answer());
        // Showing preview-b first has to park preview-a, and that is the request refused here.
        shell.refuse_webview_requests(WebviewOperation::SetBounds, "preview-a", "Bounds refused");
        EXPECT_EQ(layout("preview-b", 2, true, { 2, 2, 200, 200 }), std::unexpected("Bounds refused"));
        // Fixes the order of steps: the new label is recorded, then the old view is parked, then
        // the new one is moved and zoomed. A failure in the middle step leaves preview-b named as
        // visible while it is still parked.
        EXPECT_EQ(visible_label(), "preview-b");
        EXPECT_EQ(bounds_of("preview-b"), PARKED); // neither moved nor zoomed
        EXPECT_EQ(shell.webview("preview-b")->zoom, 1.0);
    }

    class PreviewClose : public test::PreviewFixture { };

    TEST_F(PreviewClose, ClosingTheVisiblePreviewClearsIt)
    {
        ASSERT_EQ(create("preview-a"), null_answer());
        ASSERT_EQ(layout("preview-a", 1, true), null_answer());
        EXPECT_EQ(close("preview-a"), null_answer());
        EXPECT_EQ(visible_label(), std::nullopt);
        EXPECT_FALSE(registered("preview-a"));
        settle();
        EXPECT_FALSE(shell.webview("preview-a"));

        // Closing a label that is valid but unknown succeeds, so a repeated close does no harm. A
        // label that breaks the rule is still an error.
        EXPECT_EQ(close("preview-never"), null_answer());
        EXPECT_EQ(close("Preview-a"), std::unexpected("Invalid preview webview label"));
    }

    TEST_F(PreviewClose, UnregisteredViewIsNotClosedAndFailedCloseKeepsTheEntry)
    {
        ASSERT_TRUE(shell.create_child_webview("main", { .label = "preview-lost" }, PARKED));
        // Answers null because nothing is registered under the label, but the view itself stays
        // open: close does not adopt.
        EXPECT_EQ(close("preview-lost"), null_answer());
        settle();
        EXPECT_TRUE(shell.webview("preview-lost"));

        ASSERT_EQ(create("preview-a"), null_answer());
        ASSERT_EQ(layout("preview-a", 1, true), null_answer());
        shell.refuse_webview_requests(WebviewOperation::Close, "preview-a", "Close refused");
        EXPECT_EQ(close("preview-a"), std::unexpected("Close refused"));
        // Entry and visible label are given up only after the shell has accepted the close. A
        // refused close therefore leaves a preview that can be laid out or closed again.
        EXPECT_TRUE(registered("preview-a"));
        EXPECT_EQ(visible_label(), "preview-a");
    }

    TEST_F(PreviewClose, CloseAllStopsAtTheFirstFailureAndTheRestAreAdoptedLater)
    {
        for (auto label : { "preview-a", "preview-b", "preview-c" })
            ASSERT_EQ(create(label), null_answer());
        ASSERT_EQ(layout("preview-a", 4, true), null_answer());
        // Puts the failure in the middle of the three: preview-a is closed before it, and
        // preview-c is not attempted after it.
        shell.refuse_webview_requests(WebviewOperation::Close, "preview-b", "Close refused");

        EXPECT_EQ(close_all(), std::unexpected("Close refused"));
        // In contrast to a single close, the registry, visible label and epoch are reset even
        // though the command fails. The views left open are reachable again only by adoption.
        EXPECT_EQ(registered_count(), 0u);
        EXPECT_EQ(visible_label(), std::nullopt);
        EXPECT_EQ(layout_epoch(), 0u);
        settle();
        EXPECT_FALSE(shell.webview("preview-a"));
        auto lost_b = shell.webview("preview-b");
        auto lost_c = shell.webview("preview-c");
        ASSERT_TRUE(lost_b && lost_c); // open but no longer registered

        // Two ways back into the registry are tried: create for preview-c and navigate for
        // preview-b. The ids taken earlier prove that both entries point at the surviving views.
        EXPECT_EQ(create("preview-c"), null_answer());
        EXPECT_EQ((*app.registry.lock())->webviews.at("preview-c").id, lost_c->handle.id);
        EXPECT_EQ(preview_webview_navigate(app, app.registry, "preview-b", "https://next.example/"), null_answer());
        EXPECT_EQ((*app.registry.lock())->webviews.at("preview-b").id, lost_b->handle.id);
        settle();
        EXPECT_EQ(shell.webview("preview-b")->url, "https://next.example/");
        EXPECT_EQ(shell.webviews().size(), 3u);
    }

    TEST_F(PreviewClose, CloseAllWithoutPreviewsResetsTheEpoch)
    {
        ASSERT_EQ(create("preview-a"), null_answer());
        ASSERT_EQ(layout("preview-a", 9, true), null_answer());
        ASSERT_EQ(close("preview-a"), null_answer());
        // No previews are left to close, but the epoch of 9 must still be reset, or the next
        // previews would have their early layouts dropped.
        EXPECT_EQ(close_all(), null_answer());
        EXPECT_EQ(layout_epoch(), 0u);
    }

    class PreviewNavigation : public test::PreviewFixture { };

    TEST_F(PreviewNavigation, NavigateAndReloadReachTheView)
    {
        ASSERT_EQ(create("preview-a"), null_answer());
        // Query and fragment must reach the view intact.
        EXPECT_EQ(preview_webview_navigate(app, app.registry, "preview-a", "https://example.com/b?x#y"), null_answer());
        EXPECT_EQ(preview_webview_reload(app, app.registry, "preview-a"), null_answer());
        settle();
        EXPECT_EQ(shell.webview("preview-a")->url, "https://example.com/b?x#y");
        EXPECT_EQ(shell.webview("preview-a")->reloads, 1);
    }

    TEST_F(PreviewNavigation, LookupComesBeforeTheUrlRule)
    {
        ASSERT_EQ(create("preview-a", "https://example.com/"), null_answer());
        // A known label with a bad URL gives the URL's error. The same URL with an unknown label
        // gives the lookup's error, so the order is label rule, lookup, URL rule.
        EXPECT_EQ(preview_webview_navigate(app, app.registry, "preview-a", "file:///etc/passwd"),
            std::unexpected("Preview pages must use an absolute HTTP or HTTPS URL"));
        EXPECT_EQ(preview_webview_navigate(app, app.registry, "preview-z", "file:///etc/passwd"),
            std::unexpected("Preview webview is no longer available"));
        EXPECT_EQ(preview_webview_navigate(app, app.registry, "main", "https://example.com/"),
            std::unexpected("Invalid preview webview label"));
        EXPECT_EQ(preview_webview_reload(app, app.registry, "preview-z"),
            std::unexpected("Preview webview is no longer available"));
        EXPECT_EQ(registered_count(), 1u);
        settle();
        // The refused navigation must leave the page as it was.
        EXPECT_EQ(shell.webview("preview-a")->url, "https://example.com/");
    }

    TEST_F(PreviewNavigation, LookupAdoptsEvenWithSixteenRegistered)
    {
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(create(label_of(i)), null_answer());
        ASSERT_TRUE(shell.create_child_webview("main", { .label = "preview-lost" }, PARKED));
        // The lookup itself writes to the registry: it adds the entry it found in the window,
        // beyond the limit of sixteen, and leaves the visible label unset.
        auto found = find_preview_webview(app, app.registry, "preview-lost");
        ASSERT_TRUE(found);
        EXPECT_EQ(found->label, "preview-lost");
        EXPECT_EQ(registered_count(), 17u);
        EXPECT_EQ(visible_label(), std::nullopt);
    }

    class PreviewRegistryLock : public test::PreviewFixture { };

    TEST_F(PreviewRegistryLock, ExceptionUnderTheLockBreaksItForGood)
    {
        ASSERT_EQ(create("preview-a"), null_answer());
        // An exception, unlike a refused request, leaves the command while it holds the lock. The
        // registry may then be half changed, so the lock marks itself broken.
        shell.throw_on_webview_requests(WebviewOperation::SetBounds, "preview-a", "backend fault");
        EXPECT_THROW((void)layout("preview-a", 1, true), std::runtime_error);
        EXPECT_TRUE(app.registry.is_broken());

        auto const unavailable = std::unexpected("Preview webview registry is unavailable");
        EXPECT_EQ(create("preview-b"), unavailable);
        // Even calls that would need no work fail now: preview-a is registered, and create would
        // otherwise answer null for it.
        EXPECT_EQ(create("preview-a"), unavailable);
        EXPECT_EQ(layout("preview-a", 2, false), unavailable);
        EXPECT_EQ(preview_webview_navigate(app, app.registry, "preview-a", "https://example.com/"), unavailable);
        EXPECT_EQ(preview_webview_reload(app, app.registry, "preview-a"), unavailable);
        EXPECT_EQ(close("preview-a"), unavailable);
        EXPECT_EQ(close_all(), unavailable);

        // The rules come before the lock.
        EXPECT_EQ(create("preview_b"), std::unexpected("Invalid preview webview label"));
        EXPECT_EQ(create("preview-b", "ftp://example.com/"),
            std::unexpected("Preview pages must use an absolute HTTP or HTTPS URL"));
        EXPECT_EQ(close("PREVIEW-A"), std::unexpected("Invalid preview webview label"));
        EXPECT_EQ(preview_webview_reload(app, app.registry, "x"), std::unexpected("Invalid preview webview label"));
        EXPECT_EQ(layout("preview-a", 3, true, { 0, 0, 0, 1 }), std::unexpected("Invalid preview webview layout"));
    }

}
}

/*
 * Checks dispatch_command: which names it takes, how it turns JSON arguments into typed ones,
 * which thread runs a handler and how the answer gets back. RecordingHandlers supplies callbacks
 * that note the command, arguments and thread, and some can be told to fail, block or throw. The
 * fixture's invoke() sends one command and waits on a future for the answer, which it turns into
 * text, so a test can compare both that text and the recorded calls. A test sets the flags before
 * it sends the command they affect.
 */
#include "lib/routing/dispatch_command.h"
#include "platform/headless/headless_shell.h"

#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>

namespace qm {
namespace {

    // Handlers that record what reached them and answer null, or an error text when told to.
    struct RecordingHandlers {
        struct Call {
            std::string command;
            Json arguments;
            std::thread::id thread;
        };

        // Each callback holds a copy of record and a pointer to this object, so the object must
        // stay at its address and outlive the returned handlers.
        CommandHandlers handlers()
        {
            auto record = [this](std::string command, Json arguments) -> Result<Json> {
                std::lock_guard lock(mutex);
                // The call is noted before the failure is looked at, so a handler told to fail
                // still leaves an entry.
                calls.push_back({ std::move(command), std::move(arguments), std::this_thread::get_id() });
                if (failure)
                    return error(*failure);
                return nullptr;
            };
            return CommandHandlers {
                .check_update =
                    [=, this](App&, std::string url) {
                        return record("check_update", { { "url", url } });
                    },
                .download_update =
                    [=, this](App& app, std::string url, DownloadedUpdateState& state) {
                        // Comparing addresses shows that the handler gets the app's own state and
                        // not a copy.
                        EXPECT_EQ(&state, &app.update);
                        // The wait comes before record() and outside its mutex: a blocked download
                        // is not yet in the list, and other handlers can still record.
                        if (block_download)
                            block_download->wait();
                        return record("download_update", { { "url", url } });
                    },
                .get_pending_update =
                    [=, this](App& app, DownloadedUpdateState& state) {
                        EXPECT_EQ(&state, &app.update);
                        return record("get_pending_update", Json::object());
                    },
                .install_downloaded = [=, this](App&) { return record("install_downloaded", Json::object()); },
                .preview_webview_create =
                    [=, this](App&, PreviewRegistryState&, std::string label, std::string url) {
                        return record("preview_webview_create", { { "label", label }, { "url", url } });
                    },
                .preview_webview_navigate =
                    [=, this](App&, PreviewRegistryState&, std::string label, std::string url) {
                        return record("preview_webview_navigate", { { "label", label }, { "url", url } });
                    },
                .preview_webview_reload =
                    [=, this](App&, PreviewRegistryState&, std::string label) {
                        return record("preview_webview_reload", { { "label", label } });
                    },
                .preview_webview_layout =
                    [=, this](
                        App& app, PreviewRegistryState& registry, std::string label, PreviewLayoutRequest layout) {
                        EXPECT_EQ(&registry, &app.registry);
                        // The typed fields go back into JSON under the page's key names, so a test
                        // can see the type each value had after parsing, for example a float for
                        // x.
                        return record("preview_webview_layout",
                            { { "label", label }, { "x", layout.x }, { "y", layout.y }, { "width", layout.width },
                                { "height", layout.height }, { "visible", layout.visible }, { "zoom", layout.zoom },
                                { "epoch", layout.epoch }, { "viewportHeight", layout.viewport_height } });
                    },
                .preview_webview_close =
                    [=, this](App&, PreviewRegistryState&, std::string label) {
                        return record("preview_webview_close", { { "label", label } });
                    },
                .preview_webview_close_all =
                    [=, this](App&, PreviewRegistryState&) {
                        if (throw_in_close_all)
                            throw std::runtime_error("boom");
                        return record("preview_webview_close_all", Json::object());
                    },
            };
        }

        std::mutex mutex;
        std::vector<Call> calls;
        std::optional<std::string> failure;
        // Not owned; the latch has to live until the waiting handler has gone past it.
        std::latch* block_download { nullptr };
        bool throw_in_close_all { false };
    };

    class DispatchCommand : public testing::Test {
    protected:
        void SetUp() override { handlers = recording.handlers(); }

        // Dispatches from the calling thread and waits for the answer: "ok: {json}" or "error: {text}";
        // nothing when the router did not take the invocation.
        std::optional<std::string> invoke(std::string command, Json args)
        {
            // A promise cannot be copied, so the callback holds it through a shared pointer, which
            // also keeps it alive on whichever thread gives the answer.
            auto answer = std::make_shared<std::promise<Result<Json>>>();
            auto answered = answer->get_future();
            // A second answer would make set_value throw, so an invocation may be answered only
            // once.
            Invocation invocation { std::move(command), std::move(args),
                [answer](Result<Json> result) { answer->set_value(std::move(result)); } };
            // Returns before the wait: with nobody to answer, get() would block for good.
            if (!dispatch_command(app, handlers, invocation))
                return std::nullopt;
            auto result = answered.get();
            return result ? "ok: " + result->dump() : "error: " + result.error();
        }

        // A full set of valid arguments; tests change or erase single keys to aim at one rule.
        Json layout_args()
        {
            return { { "label", "preview-00" }, { "x", 1.5 }, { "y", 2 }, { "width", 300 }, { "height", 200 },
                { "visible", true }, { "zoom", 1 }, { "epoch", 3 }, { "viewportHeight", 900 } };
        }

        // The order matters: app is built on shell, and recording has to outlive the handlers that
        // point to it.
        HeadlessShell shell;
        App app { shell };
        RecordingHandlers recording;
        CommandHandlers handlers;
    };

    TEST_F(DispatchCommand, UnknownNamesAreGivenBack)
    {
        // The second and third names differ from real commands only in capitals, so the match has
        // to be exact.
        for (auto* name : { "preview_webview_hide", "Check_update", "GET_PENDING_UPDATE", "plugin:app|version", "" })
            EXPECT_FALSE(invoke(name, Json::object()).has_value()) << name;
        EXPECT_TRUE(recording.calls.empty());
    }

    TEST_F(DispatchCommand, RejectsArgumentsWithTheRoutersTexts)
    {
        struct Case {
            char const* command;
            Json args;
            char const* rejection;
        };
        Json layout_missing_viewport = layout_args();
        layout_missing_viewport.erase("viewportHeight");
        // Builds a set with one wrong value, so that the rejection can only be about that key.
        auto layout_where = [&](char const* key, Json value) {
            Json args = layout_args();
            args[key] = std::move(value);
            return args;
        };
        // A value of the wrong kind is an invalid type, as 1.5 is for epoch, while an integer out
        // of range is an invalid value, as -1 is for u64. An array has no keys, so it is rejected
        // as if label were missing.
        Case const cases[] = {
            { "check_update", Json::object(), "command check_update missing required key url" },
            { "check_update", { { "url", nullptr } },
                "invalid args `url` for command `check_update`: invalid type: null, expected a string" },
            { "download_update", { { "url", 7 } },
                "invalid args `url` for command `download_update`: invalid type: integer `7`, expected a string" },
            { "preview_webview_create", { { "url", "https://example.test/" } },
                "command preview_webview_create missing required key label" },
            { "preview_webview_create", { { "label", "preview-00" } },
                "command preview_webview_create missing required key url" },
            { "preview_webview_layout", layout_missing_viewport,
                "command preview_webview_layout missing required key viewportHeight" },
            { "preview_webview_layout", layout_where("epoch", 1.5),
                "invalid args `epoch` for command `preview_webview_layout`: invalid type: floating point `1.5`, "
                "expected u64" },
            { "preview_webview_layout", layout_where("epoch", -1),
                "invalid args `epoch` for command `preview_webview_layout`: invalid value: integer `-1`, expected "
                "u64" },
            { "preview_webview_layout", layout_where("visible", "yes"),
                "invalid args `visible` for command `preview_webview_layout`: invalid type: string \"yes\", expected a "
                "boolean" },
            { "preview_webview_layout", layout_where("zoom", nullptr),
                "invalid args `zoom` for command `preview_webview_layout`: invalid type: null, expected f64" },
            // The first parameter in order decides.
            { "preview_webview_layout", { { "x", "a" } }, "command preview_webview_layout missing required key label" },
            { "preview_webview_close", Json::array(), "command preview_webview_close missing required key label" },
        };
        for (auto const& c : cases)
            EXPECT_EQ(invoke(c.command, c.args), "error: " + std::string(c.rejection))
                << c.command << " " << c.args.dump();
        EXPECT_TRUE(recording.calls.empty());
    }

    TEST_F(DispatchCommand, HandsTypedArgumentsToTheHandlers)
    {
        Json layout = layout_args();
        layout["x"] = 10;
        // This is 2^64 - 1, the largest u64. A double would round it to 2^64, so the exact value
        // survives only if epoch doesn't pass through one.
        layout["epoch"] = Json::parse("18446744073709551615");
        // Keys the command doesn't know are passed over and not rejected.
        layout["extra"] = "ignored";
        ASSERT_EQ(invoke("preview_webview_layout", layout), "ok: null");
        ASSERT_EQ(
            invoke("check_update", { { "url", "https://u.test/latest.json" }, { "label", "stray" } }), "ok: null");

        ASSERT_EQ(recording.calls.size(), 2u);
        Json const& received = recording.calls[0].arguments;
        // Sent as the integer 10, x arrives as the floating point 10.0 because the layout field
        // has a floating type.
        EXPECT_TRUE(received["x"].is_number_float());
        EXPECT_EQ(received["x"], 10.0);
        EXPECT_EQ(received["epoch"].get<std::uint64_t>(), UINT64_MAX);
        EXPECT_EQ(received["viewportHeight"], 900.0);
        EXPECT_EQ(recording.calls[1].arguments, (Json { { "url", "https://u.test/latest.json" } }));
    }

    TEST_F(DispatchCommand, HandlerErrorTextReachesThePageUnchanged)
    {
        recording.failure = "Another update operation is already in progress";
        EXPECT_EQ(invoke("download_update", { { "url", "https://u.test/" } }),
            "error: " + std::string("Another update operation is already in progress"));
        EXPECT_EQ(invoke("get_pending_update", Json::object()),
            "error: " + std::string("Another update operation is already in progress"));
    }

    TEST_F(DispatchCommand, HandlerThatThrowsIsRejectedAndTheShellGoesOn)
    {
        recording.throw_in_close_all = true;
        EXPECT_EQ(invoke("preview_webview_close_all", Json::object()),
            "error: " + std::string("command preview_webview_close_all failed: boom"));
        // A second command shows that the exception ended only its own invocation.
        EXPECT_EQ(invoke("preview_webview_close", { { "label", "preview-00" } }), "ok: null");
    }

    TEST_F(DispatchCommand, PendingUpdateIsAnsweredOnTheCallingThreadWhileAWorkerIsBlocked)
    {
        std::latch release(1);
        recording.block_download = &release;
        // invoke() blocks until the answer, so the held-up download needs a thread of its own
        // here.
        auto download = std::async(std::launch::async, [this] {
            return invoke("download_update", { { "url", "https://u.test/" } });
        });

        // This returns while the latch is still closed, so the query doesn't queue behind the
        // download.
        EXPECT_EQ(invoke("get_pending_update", Json::object()), "ok: null");
        {
            std::lock_guard lock(recording.mutex);
            // There is one entry whether or not the download handler has started, because it
            // records only after its wait.
            ASSERT_EQ(recording.calls.size(), 1u);
            EXPECT_EQ(recording.calls[0].command, "get_pending_update");
            EXPECT_EQ(recording.calls[0].thread, std::this_thread::get_id());
        }
        // Opens the latch; get() then returns after the handler has recorded, so calls[1] can be
        // read without the mutex.
        release.count_down();
        EXPECT_EQ(download.get(), "ok: null");
        EXPECT_NE(recording.calls[1].thread, std::this_thread::get_id());
    }

    TEST_F(DispatchCommand, EveryOtherCommandRunsOnAWorker)
    {
        for (auto* command : { "install_downloaded", "preview_webview_close_all" })
            ASSERT_EQ(invoke(command, Json::object()), "ok: null");
        ASSERT_EQ(invoke("preview_webview_reload", { { "label", "preview-00" } }), "ok: null");
        ASSERT_EQ(invoke("preview_webview_navigate", { { "label", "preview-00" }, { "url", "https://a.test/" } }),
            "ok: null");
        // Each invoke() came back after its handler had recorded, so the list is complete and no
        // lock is needed to read it.
        ASSERT_EQ(recording.calls.size(), 4u);
        for (auto const& call : recording.calls)
            EXPECT_NE(call.thread, std::this_thread::get_id()) << call.command;
    }

}
}

#pragma once

#include "lib/app/app.h"
#include "lib/preview/preview_rules.h"
#include "lib/preview/preview_webview_commands.h"
#include "platform/headless/headless_shell.h"

#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace qm::test {

/// A running headless shell with the application's states, and the preview
/// commands called as the router would call them (off the main thread).
class PreviewFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shell.start([](RunEvent&) {}));
    }

    /// Waits until the main thread has carried out what was handed to it so far.
    void settle()
    {
        ASSERT_TRUE(shell.on_main_thread([] {}));
    }

    Result<Json> create(std::string label, std::string url = "https://example.com/")
    {
        return preview_webview_create(app, app.registry, std::move(label), std::move(url));
    }

    Result<Json> layout(std::string label, std::uint64_t epoch, bool visible, LogicalRect rect = { 10, 20, 300, 200 },
        double zoom = 1.0)
    {
        return preview_webview_layout(app, app.registry, std::move(label),
            { .x = rect.x,
                .y = rect.y,
                .width = rect.width,
                .height = rect.height,
                .visible = visible,
                .zoom = zoom,
                .epoch = epoch,
                .viewport_height = 900 });
    }

    Result<Json> close(std::string label) { return preview_webview_close(app, app.registry, std::move(label)); }
    Result<Json> close_all() { return preview_webview_close_all(app, app.registry); }

    std::optional<std::string> visible_label() { return (*app.registry.lock())->visible_label; }
    std::uint64_t layout_epoch() { return (*app.registry.lock())->layout_epoch; }
    bool registered(std::string const& label) { return (*app.registry.lock())->webviews.contains(label); }
    size_t registered_count() { return (*app.registry.lock())->webviews.size(); }

    /// The open view's bounds once the main thread has caught up.
    LogicalRect bounds_of(std::string const& label)
    {
        settle();
        auto view = shell.webview(label);
        EXPECT_TRUE(view) << label;
        return view ? view->bounds : LogicalRect {};
    }

    /// Holds the main thread in a task of its own until release_main_thread().
    void block_main_thread()
    {
        shell.main_queue().post([this] {
            m_main_thread_blocked.count_down();
            m_main_thread_released.wait();
        });
        m_main_thread_blocked.wait();
    }
    void release_main_thread() { m_main_thread_released.count_down(); }

    /// Waits (bounded) until the shell has been asked for `request`.
    bool wait_for_request(HeadlessShell::WebviewRequest const& request)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto const& made : shell.webview_requests()) {
                if (made == request)
                    return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

private:
    // NB: declared before the shell, whose destruction joins the main thread that may still use them.
    std::latch m_main_thread_blocked { 1 };
    std::latch m_main_thread_released { 1 };

protected:
    HeadlessShell shell;
    App app { shell };
};

inline Result<Json> null_answer() { return Json(nullptr); }

}

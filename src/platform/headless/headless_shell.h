#pragma once

#include "platform/shell.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qm {

/// The shell without a display, for tests: a thread of its own plays the main
/// thread, and what the application asked of the shell is recorded in public
/// fields that tests read.
class HeadlessShell final : public Shell {
public:
    HeadlessShell() = default;
    /// Ends the loop if it still runs and joins the main thread.
    ~HeadlessShell() override;

    /// Builds the application (sets up the services in order) and starts the
    /// main thread, which delivers the ready event and runs the set-up hook.
    Result<void> start(RunEventHandler);

    /// As if the last window were closed.
    void close_main_window();
    void request_exit(int code) override;

    /// `resource_folder` when set, else the test program's own folder.
    Result<std::filesystem::path> resource_dir() const override;

    /// Records the icon of an existing window, or fails with `window_icon_failure`.
    Result<void> set_window_icon(std::string_view label, std::string_view png) override;

    struct EmittedEvent {
        EventTarget target;
        std::string event;
        Json payload;
    };
    /// Records the event; fails instead when a failure was armed.
    Result<void> emit(EventTarget, std::string_view event, Json payload) override;
    /// The events emitted so far, in order (emits may come from any thread).
    std::vector<EmittedEvent> emitted_events() const;
    /// Makes the next emit of `event` fail with `text` without recording it.
    void fail_next_emit(std::string event, std::string text);

    /// Waits until the loop has ended and gives the code it ended with.
    int wait_for_exit();

    /// Runs `work` on the main thread and waits; for tests that need to act there.
    template<typename F>
    auto on_main_thread(F work) { return main_queue().call(std::move(work)); }

    // How the shell looks, for tests to arrange before start().
    std::optional<std::filesystem::path> resource_folder;
    std::set<std::string, std::less<>> windows { "main" };
    /// The next icon is refused with this text.
    std::optional<std::string> window_icon_failure;

    // What happened, for tests to read once the main thread is idle.
    std::vector<RunEvent::Kind> delivered_events;
    std::optional<std::string> setup_error;
    struct WindowIcon {
        std::string label;
        std::string png;
    };
    std::vector<WindowIcon> window_icons;

private:
    void deliver_exit_request(std::optional<int> code);

    RunEventHandler m_on_run_event;
    std::thread m_main_thread;
    std::mutex m_exit_mutex;
    std::condition_variable m_exited;
    std::optional<int> m_exit_code;

    mutable std::mutex m_emit_mutex;
    std::vector<EmittedEvent> m_emitted_events;
    std::optional<std::pair<std::string, std::string>> m_emit_failure;
};

}

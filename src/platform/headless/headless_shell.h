#pragma once

#include "platform/shell.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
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
    Result<void> start(RunEventHandler, AppContext = {}, AppDirectories = {});
    /// After build(): starts the main thread as start() does and waits for the exit.
    int run(RunEventHandler) override;

    /// As if the last window were closed.
    void close_main_window();
    void request_exit(int code) override;

    /// Waits until the loop has ended and gives the code it ended with.
    int wait_for_exit();

    /// Runs `work` on the main thread and waits; for tests that need to act there.
    template<typename F>
    auto on_main_thread(F work) { return main_queue().call(std::move(work)); }

    /// A call of the page's bridge object, as the main page (or `source`) makes it.
    std::future<Result<Json>> invoke_from_page(std::string command, Json args = Json::object(),
        InvocationSource source = { "main", "quillmere://localhost" });

    Result<void> set_window_icon(std::string_view label, std::span<unsigned char const> png) override;

    struct EmittedEvent {
        EventTarget target;
        std::string event;
        Json payload;
    };

    // What happened, for tests to read once the main thread is idle.
    std::vector<RunEvent::Kind> delivered_events;
    std::optional<std::string> setup_error;
    std::vector<EmittedEvent> emitted_events;
    std::vector<std::string> evaluated_scripts;
    std::vector<OpenDialogRequest> dialog_requests;
    std::vector<std::pair<std::string, std::vector<unsigned char>>> window_icons;

    // What the next operations answer.
    /// The chooser's answer: the chosen paths, none for a dismissal.
    std::vector<std::string> next_dialog_paths;
    /// Makes the next set_window_icon fail with this text.
    std::optional<std::string> fail_next_window_icon;

private:
    void start_main_thread();
    void deliver_exit_request(std::optional<int> code);
    void deliver_event_impl(EventTarget const&, std::string const& event, Json const& payload) override;
    void evaluate_in_main_view_impl(std::string script) override;
    void show_open_dialog_impl(OpenDialogRequest, std::function<void(std::vector<std::string>)> done) override;

    RunEventHandler m_on_run_event;
    std::thread m_main_thread;
    std::mutex m_exit_mutex;
    std::condition_variable m_exited;
    std::optional<int> m_exit_code;
};

}

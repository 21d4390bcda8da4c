#pragma once

#include "platform/shell.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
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

    /// As if the last window were closed: the main window and its web views are
    /// gone, and the exit is requested.
    void close_main_window();
    /// The main window and its web views are gone; nothing else happens.
    void remove_main_window();
    void request_exit(int code) override;
    /// Waits for `work` until it ends or interrupt() is called.
    bool wait_interruptibly(std::function<void()> work) override;
    /// As if a SIGINT arrived: ends a wait_interruptibly() under way, or the next one at once.
    void interrupt();

    /// Waits until the loop has ended and gives the code it ended with.
    int wait_for_exit();

    /// Runs `work` on the main thread and waits; for tests that need to act there.
    template <typename F> auto on_main_thread(F work) { return main_queue().call(std::move(work)); }

    /// A call of the page's bridge object, as the main page (or `source`) makes it.
    std::future<Result<Json>> invoke_from_page(
        std::string command, Json args = Json::object(), InvocationSource source = { "main", "quillmere://localhost" });

    /// Records the icon of an open window; nothing happens for a window that does not exist.
    Result<void> set_window_icon(std::string_view label, std::string_view png) override;

    std::optional<std::vector<WebviewHandle>> window_webviews(std::string_view window_label) const override;
    std::chrono::steady_clock::time_point now() const override;

    /// A web view as the backend holds it.
    struct Webview {
        WebviewHandle handle;
        std::string window_label;
        /// What it was made with; tests call its handlers on the main thread as a page would.
        ChildWebviewSpec spec;
        LogicalRect bounds;
        double zoom { 1.0 };
        /// The page it was last sent to.
        std::string url;
        int reloads {};
        bool closed {};
    };
    /// Every web view made so far, closed ones included, in the order they were made.
    std::vector<Webview> webviews() const;
    /// The open web view labelled `label`, if any.
    std::optional<Webview> webview(std::string_view label) const;

    struct WebviewRequest {
        WebviewOperation operation;
        std::string label;
        bool operator==(WebviewRequest const&) const = default;
    };
    /// Every web view request taken (or refused), in order, as it was made on the calling thread.
    std::vector<WebviewRequest> webview_requests() const;

    /// Makes every later request of `operation` on the view labelled `label`
    /// fail with `text`, or throw it as an exception.
    void refuse_webview_requests(WebviewOperation, std::string label, std::string text);
    void throw_on_webview_requests(WebviewOperation, std::string label, std::string text);

    /// Moves the fake monotonic clock on.
    void advance_clock(std::chrono::milliseconds);

    struct EmittedEvent {
        EventTarget target;
        std::string event;
        Json payload;
    };
    /// Every event emitted so far, in order, as it was emitted on the calling thread.
    std::vector<EmittedEvent> emitted_events() const;
    /// Makes the next emit of `event` fail with `text`, unrecorded.
    void fail_next_emit(std::string event, std::string text);

    // What happened, for tests to read once the main thread is idle.
    std::vector<RunEvent::Kind> delivered_events;
    std::optional<std::string> setup_error;
    std::vector<std::string> evaluated_scripts;
    std::vector<OpenDialogRequest> dialog_requests;
    struct WindowIcon {
        std::string label;
        std::string png;
    };
    std::vector<WindowIcon> window_icons;

    // What the next operations answer.
    /// The chooser's answer: the chosen paths, none for a dismissal.
    std::vector<std::string> next_dialog_paths;
    /// Makes the next set_window_icon fail with this text.
    std::optional<std::string> fail_next_window_icon;

    // The main window's page as the page policy drives it: what it was asked, and how it answers. Main thread.
    /// Every address the main view was sent to, in order.
    std::vector<std::string> main_view_loads;
    struct MainViewCall {
        std::string body;
        Json arguments;
        /// The page's answer, for the test to give.
        PageScriptAnswer done;
    };
    /// Every script run in the main page, in order.
    std::vector<MainViewCall> main_view_calls;
    /// Whether the engine hears from the page.
    bool page_responsive { true };
    /// The page has no unload listener: the engine closes it within ask_main_view_to_close().
    bool page_closes_when_asked { false };
    /// How often the engine was asked to close the page.
    int page_close_asks {};
    /// Every close question shown, in order.
    std::vector<CloseQuestion> close_questions;
    /// How often the question shown was brought to the front.
    int close_question_presents {};
    /// The answers the page's own unload questions got, in order.
    std::vector<bool> page_unload_answers;

    void load_main_view(std::string const& url) override;
    void call_in_main_view(std::string_view body, Json arguments, PageScriptAnswer done) override;
    bool main_view_responsive() const override { return page_responsive; }
    void ask_main_view_to_close() override;
    void show_close_question(CloseQuestion question) override { close_questions.push_back(std::move(question)); }
    void present_close_question() override { ++close_question_presents; }
    void answer_page_unload_question(bool confirmed) override { page_unload_answers.push_back(confirmed); }
    /// As the window's own destruction: as close_main_window(), on the main thread.
    void destroy_main_window() override;

private:
    void start_main_thread(RunEventHandler);
    void end_loop_impl() override;
    Result<void> admit_event(EventTarget const&, std::string_view event, Json const& payload) override;
    void evaluate_in_main_view_impl(std::string script) override;
    void show_open_dialog_impl(OpenDialogRequest, std::function<void(std::vector<std::string>)> done) override;

    Result<void> admit_webview_request(WebviewOperation, std::string_view label) override;
    Result<WebviewHandle> create_child_webview_impl(
        std::string_view window_label, ChildWebviewSpec, LogicalRect bounds) override;
    void set_webview_bounds_impl(WebviewHandle const&, LogicalRect) override;
    void set_webview_zoom_impl(WebviewHandle const&, double factor) override;
    void navigate_webview_impl(WebviewHandle const&, std::string const& url) override;
    void reload_webview_impl(WebviewHandle const&) override;
    void close_webview_impl(WebviewHandle const&) override;
    /// The open view of the handle, under m_views_mutex.
    Webview* find_open_view(WebviewHandle const&);

    struct InjectedFailure {
        std::string text;
        bool thrown {};
    };

    mutable std::mutex m_views_mutex;
    bool m_main_window_open { true };
    std::vector<Webview> m_views;
    std::vector<WebviewRequest> m_requests;
    std::uint64_t m_next_view_id { 1 };
    std::map<std::pair<WebviewOperation, std::string>, InjectedFailure> m_injected_failures;
    std::atomic<std::int64_t> m_clock_ms { 0 };

    mutable std::mutex m_events_mutex;
    std::vector<EmittedEvent> m_emitted_events;
    std::map<std::string, std::string> m_emit_failures;

    std::mutex m_wait_mutex;
    std::condition_variable m_wait_changed;
    bool m_interrupted { false };

    std::thread m_main_thread;
    std::mutex m_exit_mutex;
    std::condition_variable m_exited;
    std::optional<int> m_exit_code;
};

}

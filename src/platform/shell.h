#pragma once

#include "common/json.h"
#include "common/result.h"
#include "platform/app_context.h"
#include "platform/bridge/event_listeners.h"
#include "platform/bridge/plugin_permission.h"
#include "platform/child_webview.h"
#include "platform/invocation.h"
#include "platform/main_page_policy.h"
#include "platform/main_queue.h"
#include "platform/open_dialog.h"
#include "platform/os/app_directories.h"
#include "platform/os/worker_pool.h"
#include "platform/plugin.h"
#include "platform/run_event.h"
#include "platform/webview_handle.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm {

/// Where an event goes: every listener, or the web views of one window.
struct EventTarget {
    static EventTarget any() { return {}; }
    static EventTarget window(std::string label) { return { std::move(label) }; }

    /// Empty for every listener.
    std::string label;

    bool operator==(EventTarget const&) const = default;
};

/// The desktop application shell: windows and web views, the main-thread
/// loop, the page's command bridge and plugins. It is configured (plugins,
/// invoke handler, setup hook) before it is built and run; the GTK backend
/// shows real windows, the headless backend serves the tests.
class Shell {
public:
    using SetupHook = std::function<Result<void>()>;
    using RunEventHandler = std::function<void(RunEvent&)>;

    virtual ~Shell() = default;

    /// Configuration, before build(). Plugins are set up in the order they were added.
    void add_plugin(Plugin);
    void set_invoke_handler(InvokeHandler);
    /// Runs once, on the main thread, when the loop is ready; an error ends the program.
    void set_setup_hook(SetupHook);
    /// The application's rules for its page in the main window; a backend that shows the page is not built without
    /// them.
    void set_main_page_policy(std::unique_ptr<MainPagePolicy>);
    bool has_main_page_policy() const { return m_main_page_policy != nullptr; }

    /// Builds the application: takes the context and the folders, sets up the
    /// plugins in order (the first failure fails the build) and prepares the backend.
    Result<void> build(AppContext, AppDirectories);

    /// Runs the loop on the calling thread, which becomes the main thread: opens
    /// the main window, delivers the ready event, runs the set-up hook (whose
    /// error ends the program) and every later event. Gives the exit code once
    /// the exit event has been delivered.
    virtual int run(RunEventHandler) = 0;

    std::vector<Plugin> const& plugins() const { return m_plugins; }
    InvokeHandler const& invoke_handler() const { return m_invoke_handler; }
    AppContext const& context() const { return m_context; }
    AppDirectories const& directories() const { return m_directories; }

    MainQueue& main_queue() { return m_main_queue; }
    WorkerPool& workers() { return m_workers; }

    /// Asks the loop to exit with `code`; arrives as a new exit request on the main thread.
    virtual void request_exit(int code) = 0;
    /// Whether the loop runs and takes exit requests: from the start of run() until an exit request went through.
    /// Main thread.
    bool loop_running() const { return m_loop_running; }

    /// Runs `work` on a thread of its own while the main thread waits for it,
    /// handling no event meanwhile. A SIGINT or SIGTERM that arrives during the
    /// wait ends it early: the answer is then false and `work` is left running.
    /// Main thread.
    virtual bool wait_interruptibly(std::function<void()> work) = 0;
    /// Exits with code 0 and starts the program again once the exit event has been delivered.
    void request_restart();
    bool restart_requested() const { return m_restart_requested; }

    /// Sends `event` with `payload` to the page's listeners, in emission order,
    /// from any thread. Fails once the loop has ended.
    Result<void> emit(EventTarget, std::string event, Json payload);

    /// Gives window `label` the icon decoded from the PNG image `png`. Does
    /// nothing when no such window exists; answers the error text when the image
    /// cannot be decoded or the window refuses it. Main thread.
    virtual Result<void> set_window_icon(std::string_view label, std::string_view png) = 0;

    /// Shows the native file or folder chooser over the main window and answers
    /// the chosen path (a list when several may be chosen), or null when it was
    /// dismissed. Main thread.
    void show_open_dialog(OpenDialogRequest, Responder);

    /// The page's subscriptions. Main thread.
    EventListeners& event_listeners() { return m_event_listeners; }

    /// Answers one call of the page's bridge, on the main thread: plugin
    /// commands pass the permission grant, the others go to the invoke handler;
    /// a call from anywhere but the main page of the application's origin is refused.
    void handle_invocation(InvocationSource const&, Invocation);

    /// The child web views of the window labelled `window_label`, with their
    /// labels; nothing when there is no such window. Any thread; never waits for the main thread.
    virtual std::optional<std::vector<WebviewHandle>> window_webviews(std::string_view window_label) const = 0;

    /// Makes a child web view of a window, drawn above the window's own view at
    /// `bounds`, and waits until the main thread has made it. Fails with the
    /// backend's text, or when the loop ends before the main thread took the work.
    Result<WebviewHandle> create_child_webview(std::string_view window_label, ChildWebviewSpec, LogicalRect bounds);

    // Operations on a web view, handed to the main thread without waiting. They
    // fail only when the request is refused (the loop has ended); a view that is
    // gone when the main thread comes to it ignores them.
    Result<void> set_webview_bounds(WebviewHandle const&, LogicalRect);
    /// Zooms the whole page, `factor` 1 being its natural size.
    Result<void> set_webview_zoom(WebviewHandle const&, double factor);
    Result<void> navigate_webview(WebviewHandle const&, std::string url);
    Result<void> reload_webview(WebviewHandle const&);
    Result<void> close_webview(WebviewHandle const&);

    /// The monotonic clock that timings read. Any thread.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }

    // What a backend reports of the main window and its page, answered by the page policy. Main thread, once the
    // policy is set.

    /// A navigation of the main view (its top frame or one of its frames), or a new window, to `uri`, before any
    /// request: what the view does with it. A refused web address has gone to the user's browser instead.
    MainViewNavigation main_view_navigation_requested(std::string const& uri, NavigationTarget);
    /// The main view failed to load `uri`; `blocked_by_content_rules` when they kept the top frame from it and no
    /// request went out. Whether the engine shows its error page in the application's place.
    bool main_view_navigation_failed(std::string const& uri, bool blocked_by_content_rules);
    /// The rules that keep documents out of the main view's top frame, in WebKit's content-blocker JSON.
    std::string_view main_view_content_rules() const;
    /// The top frame is about to show a document of `uri` (one the engine made without a request among them):
    /// false when the view must stop, or go back, instead.
    bool main_view_may_show(std::string const& uri);
    /// The document at `page_uri` asks for a permission: whether it gets it.
    bool main_view_permission_requested(PermissionRequest, std::string_view page_uri) const;
    /// The page's web process ended; `what` says how ("crashed", …).
    void main_view_process_ended(std::string_view what);
    /// The main window's background ("#rrggbb") until the page paints, for the desktop's appearance.
    std::string main_window_background(ToolkitAppearance const&) const;
    /// How the web views composite when the user decided it (the choice is logged); nothing when the display's GL
    /// renderer decides, through webview_compositing_for(). Asked once, at start, before the display is probed.
    std::optional<WebviewCompositing> forced_webview_compositing() const;
    /// How the web views composite on a display whose GL renderer is `renderer`; the choice is logged. Asked once,
    /// at start, when the user did not decide it.
    WebviewCompositing webview_compositing_for(DisplayRenderer const& renderer) const;
    /// The window manager asks to close the main window; the window stays until destroy_main_window().
    void main_window_close_requested();
    /// The engine closed the page, after its unload listeners let it go or without asking them.
    void main_view_closed();
    /// The page's own unload listener asks `message` before it lets go: true when the shell asks the user with its
    /// close question and later gives the page the answer (answer_page_unload_question()), false when the engine
    /// keeps the question.
    bool main_view_unload_question(std::string const& message);
    /// The user answered the question of show_close_question().
    void close_question_answered(bool confirmed);
    /// The page's document language (its `lang`) changed.
    void main_view_language_changed(std::string language);
    /// The shell's words for the questions it shows for the page, in the page's language.
    PageDialogTexts page_dialog_texts() const;

    // What the page policy has the main window and its page do. Main thread; once the window has gone, nothing.

    /// Loads `url` in the main view.
    virtual void load_main_view(std::string const& url) = 0;
    using PageScriptAnswer = std::function<void(Result<std::optional<std::string>>)>;
    /// Runs the function `body` in the main page's document, in a script world of the shell's own that the page's
    /// scripts cannot reach; `arguments` is an object of strings, each a parameter by its key, and `body` may
    /// await. `done` gets the string it returns (nothing for another value) or the failure, unless the window goes
    /// first.
    virtual void call_in_main_view(std::string_view body, Json arguments, PageScriptAnswer done) = 0;
    /// Whether the engine still hears from the page.
    virtual bool main_view_responsive() const = 0;
    /// Has the engine close the page as its unload listeners allow: main_view_closed() or
    /// main_view_unload_question() follows, possibly before this returns.
    virtual void ask_main_view_to_close() = 0;
    /// Shows `question` over the main window; the answer comes to close_question_answered().
    virtual void show_close_question(CloseQuestion question) = 0;
    /// Brings the question shown to the front.
    virtual void present_close_question() = 0;
    /// Answers the page's own unload question, the last one main_view_unload_question() took.
    virtual void answer_page_unload_question(bool confirmed) = 0;
    /// Destroys the main window; the exit request follows.
    virtual void destroy_main_window() = 0;

protected:
    Shell();

    /// Backend part of build(), after the plugins are set up.
    virtual Result<void> build_impl() { return {}; }
    /// Hands an emitted event to the page's listeners. Main thread.
    virtual void deliver_event_impl(EventTarget const&, std::string const& event, Json const& payload);
    /// Runs `script` in the main web view's page. Main thread.
    virtual void evaluate_in_main_view_impl(std::string script) = 0;
    /// Shows the chooser; `done` gets the chosen paths, none when dismissed. Main thread.
    virtual void show_open_dialog_impl(OpenDialogRequest, std::function<void(std::vector<std::string>)> done) = 0;

    /// Lets the backend refuse an event (an error) before it is handed to the
    /// main thread. Calling thread.
    virtual Result<void> admit_event(EventTarget const&, std::string_view event, Json const& payload);
    /// Lets the backend refuse a web view request (an error) before it is handed
    /// to the main thread. Calling thread.
    virtual Result<void> admit_webview_request(WebviewOperation, std::string_view label);
    // The web view work itself. Main thread.
    virtual Result<WebviewHandle> create_child_webview_impl(
        std::string_view window_label, ChildWebviewSpec, LogicalRect bounds)
        = 0;
    virtual void set_webview_bounds_impl(WebviewHandle const&, LogicalRect) = 0;
    virtual void set_webview_zoom_impl(WebviewHandle const&, double factor) = 0;
    virtual void navigate_webview_impl(WebviewHandle const&, std::string const& url) = 0;
    virtual void reload_webview_impl(WebviewHandle const&) = 0;
    virtual void close_webview_impl(WebviewHandle const&) = 0;

    Result<void> set_up_plugins();
    Result<void> run_setup_hook();

    /// Starts a run: from here on the run's events go to `handler` and exit requests are taken. Main thread.
    void begin_run(RunEventHandler handler);
    /// Hands `event` to the run's handler. Main thread.
    void deliver_run_event(RunEvent& event);
    /// An exit request (a closed window, a signal, request_exit()): the handler may hold it; otherwise the loop
    /// ends (end_loop_impl()) and the run with `code`, 0 without one. Ignored once the loop no longer runs. Main
    /// thread.
    void deliver_exit_request(std::optional<int> code);
    /// Ends the backend's loop after an exit request went through; finish_run() follows once it has ended.
    virtual void end_loop_impl() = 0;
    /// After the loop: refuses further work for the main thread, delivers the exit event and gives the exit code.
    int finish_run();

private:
    Result<void> post_webview_operation(WebviewOperation, WebviewHandle const&, std::function<void()> work);
    void route_plugin_command(InvocationSource const&, Invocation);

    MainQueue m_main_queue;
    WorkerPool m_workers;
    std::vector<Plugin> m_plugins;
    InvokeHandler m_invoke_handler;
    SetupHook m_setup_hook;
    std::unique_ptr<MainPagePolicy> m_main_page_policy;
    AppContext m_context;
    AppDirectories m_directories;
    EventListeners m_event_listeners;
    std::atomic<bool> m_restart_requested { false };
    RunEventHandler m_on_run_event;
    bool m_loop_running { false };
    int m_exit_code { 0 };
};

}

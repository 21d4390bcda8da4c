#pragma once

#include "common/json.h"
#include "common/result.h"
#include "platform/app_context.h"
#include "platform/bridge/event_listeners.h"
#include "platform/bridge/plugin_permission.h"
#include "platform/invocation.h"
#include "platform/main_queue.h"
#include "platform/open_dialog.h"
#include "platform/os/app_directories.h"
#include "platform/os/worker_pool.h"
#include "platform/plugin.h"
#include "platform/run_event.h"

#include <atomic>
#include <functional>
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
    /// Exits with code 0 and starts the program again once the exit event has been delivered.
    void request_restart();
    bool restart_requested() const { return m_restart_requested; }

    /// Sends `event` with `payload` to the page's listeners, in emission order,
    /// from any thread. Fails once the loop has ended.
    Result<void> emit(EventTarget, std::string event, Json payload);

    /// Sets a window's icon from PNG bytes. Main thread.
    virtual Result<void> set_window_icon(std::string_view label, std::span<unsigned char const> png) = 0;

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

    Result<void> set_up_plugins();
    Result<void> run_setup_hook();

private:
    void route_plugin_command(InvocationSource const&, Invocation);

    MainQueue m_main_queue;
    WorkerPool m_workers;
    std::vector<Plugin> m_plugins;
    InvokeHandler m_invoke_handler;
    SetupHook m_setup_hook;
    AppContext m_context;
    AppDirectories m_directories;
    EventListeners m_event_listeners;
    std::atomic<bool> m_restart_requested { false };
};

}

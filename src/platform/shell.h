#pragma once

#include "common/json.h"
#include "common/result.h"
#include "platform/invocation.h"
#include "platform/main_queue.h"
#include "platform/os/worker_pool.h"
#include "platform/plugin.h"
#include "platform/run_event.h"

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace qm {

/// Who receives an emitted event: the window labelled "main", or every listener of the application.
enum class EventTarget {
    Main,
    Any,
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

    std::vector<Plugin> const& plugins() const { return m_plugins; }
    InvokeHandler const& invoke_handler() const { return m_invoke_handler; }

    MainQueue& main_queue() { return m_main_queue; }
    WorkerPool& workers() { return m_workers; }

    /// Asks the loop to exit with `code`; arrives as a new exit request on the main thread.
    virtual void request_exit(int code) = 0;

    /// The application's resource folder: the running executable's folder,
    /// which also holds the programs the shell starts beside itself.
    virtual Result<std::filesystem::path> resource_dir() const;

    /// Main thread. Gives window `label` the icon decoded from the PNG image
    /// `png`. Does nothing when no such window exists; answers the error text
    /// when the image cannot be decoded or the window refuses it.
    virtual Result<void> set_window_icon(std::string_view label, std::string_view png) = 0;

    /// Sends `event` with `payload` to the page's listeners of `target`. Any thread.
    virtual Result<void> emit(EventTarget, std::string_view event, Json payload) = 0;

protected:
    Shell();

    /// Sets up every plugin in order; the first failure fails the build.
    Result<void> set_up_plugins();
    Result<void> run_setup_hook();

private:
    MainQueue m_main_queue;
    WorkerPool m_workers;
    std::vector<Plugin> m_plugins;
    InvokeHandler m_invoke_handler;
    SetupHook m_setup_hook;
};

}

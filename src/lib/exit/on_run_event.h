#pragma once

#include "platform/shell.h"

#include <chrono>

namespace qm {

struct App;

/// Every request of the update installation at exit is over by then, so
/// closing the window never waits much longer than this.
inline constexpr std::chrono::seconds EXIT_UPDATE_DEADLINE { 25 };

/// What the run-event handler remembers between events.
struct ExitHandling {
    /// Set just before the pending update is installed at exit; never reset,
    /// so a run of the program tries that at most once.
    bool update_on_exit_attempted { false };
};

/// The shell's run-event handler, on the main thread. On the first exit
/// request with a pending update it holds the exit, installs the update
/// (success ends the process; a SIGINT or SIGTERM meanwhile stops the sidecar
/// and ends it at once), logs a failure and asks for the exit again;
/// otherwise, and on the exit itself, it stops the runtime sidecar.
void on_run_event(App&, ExitHandling&, RunEvent&);

/// `on_run_event` bound to `app` with its own ExitHandling: what the loop runs with.
Shell::RunEventHandler run_event_handler(App&);

}

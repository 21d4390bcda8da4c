#pragma once

#include "lib/app/app.h"
#include "platform/shell.h"

namespace qm {

/// The run-event handler, on the main thread: an exit request that goes
/// through, and the final exit, stop the runtime sidecar. Every other event is
/// ignored. `update_on_exit_attempted` belongs to the handler alone: it marks
/// that this run of the program has tried to install an update on exit.
void on_run_event(App&, RunEvent&, bool& update_on_exit_attempted);

/// `on_run_event` bound to `app`, owning its flag (false at start); what the loop is run with.
Shell::RunEventHandler run_event_handler(App&);

}

#include "lib/exit/on_run_event.h"

#include "lib/sidecar/stop_runtime_sidecar.h"

namespace qm {

void on_run_event(App& app, RunEvent& event, bool& update_on_exit_attempted)
{
    switch (event.kind()) {
    case RunEvent::Kind::ExitRequested:
        if (!update_on_exit_attempted) {
            // FIXME: the first exit request installs a pending update, when there is one, before the exit goes on.
        }
        stop_runtime_sidecar(app);
        return;
    case RunEvent::Kind::Exit:
        stop_runtime_sidecar(app);
        return;
    case RunEvent::Kind::Ready:
        return;
    }
}

Shell::RunEventHandler run_event_handler(App& app)
{
    return [&app, update_on_exit_attempted = false](RunEvent& event) mutable {
        on_run_event(app, event, update_on_exit_attempted);
    };
}

}

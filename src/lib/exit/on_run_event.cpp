#include "lib/exit/on_run_event.h"

#include "lib/app/app.h"
#include "lib/sidecar/stop_runtime_sidecar.h"
#include "lib/update/install_downloaded_update.h"
#include "lib/update/pending_update_store.h"
#include "platform/log/log.h"

namespace qm {

namespace {

    void on_exit_requested(App& app, ExitHandling& handling, RunEvent& request)
    {
        if (handling.update_on_exit_attempted) {
            stop_runtime_sidecar(app);
            return;
        }
        auto pending = load_pending_update(app);
        if (!pending)
            log::error("Unable to inspect pending update on exit: {}", pending.error());
        if (!pending || !*pending) {
            stop_runtime_sidecar(app);
            return;
        }

        handling.update_on_exit_attempted = true;
        request.prevent_exit();
        // NB: this blocks the loop; the update is loaded again under the busy mark.
        auto failure = install_downloaded_update(app);
        log::error("Automatic update installation on exit failed: {}", failure.error());
        app.shell.request_exit(0);
    }

}

void on_run_event(App& app, ExitHandling& handling, RunEvent& event)
{
    switch (event.kind()) {
    case RunEvent::Kind::ExitRequested:
        on_exit_requested(app, handling, event);
        return;
    case RunEvent::Kind::Exit:
        stop_runtime_sidecar(app);
        // The process ends right after this event; the sidecar's end belongs in its log.
        app.sidecar_output.wait_for_end(SIDECAR_OUTPUT_GRACE);
        return;
    case RunEvent::Kind::Ready:
        return;
    }
}

Shell::RunEventHandler run_event_handler(App& app)
{
    return [&app, handling = ExitHandling {}](RunEvent& event) mutable { on_run_event(app, handling, event); };
}

}

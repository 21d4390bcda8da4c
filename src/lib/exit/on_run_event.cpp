/*
 * Decides what happens to a pending update and the sidecar when the program ends. An exit request
 * either stops the sidecar and goes through, or is held once while the update is installed. A
 * failed installation asks for the exit again, and that second request finds the attempt flag set
 * and takes the short path.
 */
#include "lib/exit/on_run_event.h"

#include "lib/app/app.h"
#include "lib/sidecar/stop_runtime_sidecar.h"
#include "lib/update/install_downloaded_update.h"
#include "lib/update/pending_update_store.h"
#include "platform/log/log.h"
#include "platform/os/detached_process.h"

#include <memory>

namespace qm {

namespace {

    void on_exit_requested(App& app, ExitHandling& handling, RunEvent& request)
    {
        if (handling.update_on_exit_attempted) {
            stop_runtime_sidecar(app);
            return;
        }
        // A pending update that can't be read is logged and then treated like none, so it doesn't
        // keep the program from closing.
        auto pending = load_pending_update(app);
        if (!pending)
            log::error("Unable to inspect pending update on exit: {}", pending.error());
        if (!pending || !*pending) {
            stop_runtime_sidecar(app);
            return;
        }

        // Set before the attempt, so the exit requested after a failure doesn't start another
        // installation.
        handling.update_on_exit_attempted = true;
        request.prevent_exit();
        // NB: this holds the loop; the update is loaded again under the busy mark.
        auto failure = std::make_shared<std::string>();
        // Fixed before the wait begins, so any delay in starting the work counts against it. The
        // callable shares ownership of `failure`, which therefore stays valid for it even if the
        // wait is interrupted.
        auto deadline = std::chrono::steady_clock::now() + EXIT_UPDATE_DEADLINE;
        bool finished = app.shell.wait_interruptibly([&app, failure, deadline] {
            try {
                *failure = install_downloaded_update(app, deadline).error();
            } catch (std::exception const& exception) {
                *failure = exception.what();
            }
        });
        if (!finished) {
            // Whoever asked twice wants the program gone now, not after the update.
            log::warn("Exit forced while the update was being installed");
            // The process ends right here without going back to the loop, so the sidecar is
            // stopped and its output awaited on the spot.
            stop_runtime_sidecar(app);
            app.sidecar_output.wait_for_end(SIDECAR_OUTPUT_GRACE);
            end_process(0);
        }
        log::error("Automatic update installation on exit failed: {}", *failure);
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
    // The closure owns the ExitHandling, so the flag lasts from event to event; `mutable` lets the
    // handler set it.
    return [&app, handling = ExitHandling {}](RunEvent& event) mutable { on_run_event(app, handling, event); };
}

}

#include "lib/sidecar/stop_runtime_sidecar.h"

namespace qm {

void stop_runtime_sidecar(App& app)
{
    auto sidecar = app.sidecar.lock();
    if (!sidecar)
        return;
    auto child = std::exchange((*sidecar)->child, std::nullopt);
    if (!child)
        return;
    // The keeper ends the runtime's whole tree when its input closes, as it does when the shell dies.
    child->close_input();
    child->wait_for_end(SIDECAR_STOP_LIMIT);
    child.reset();
}

void stop_sidecar_before_exit(App& app, Sleep const& sleep)
{
    stop_runtime_sidecar(app);
    sleep(SIDECAR_STOP_PAUSE);
}

}

#include "lib/sidecar/stop_runtime_sidecar.h"

#include "platform/os/process_tree.h"

namespace qm {

void stop_runtime_sidecar(App& app)
{
    auto sidecar = app.sidecar.lock();
    if (!sidecar)
        return;
    auto child = std::exchange((*sidecar)->child, std::nullopt);
    if (!child)
        return;
    kill_process_tree(child->pid(), (*sidecar)->environment_marks);
    // Releasing closes the sidecar's standard input and lets its process be reaped.
    child.reset();
}

void stop_sidecar_before_exit(App& app, Sleep const& sleep)
{
    stop_runtime_sidecar(app);
    sleep(SIDECAR_STOP_PAUSE);
}

}

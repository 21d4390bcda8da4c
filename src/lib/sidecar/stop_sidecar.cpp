#include "lib/sidecar/stop_sidecar.h"

#include "lib/app/app.h"

#include <chrono>
#include <thread>

namespace qm {

// FIXME: ending the child's process tree lands with the sidecar's supervision.
void stop_runtime_sidecar(App& app)
{
    if (auto sidecar = app.sidecar.lock())
        (*sidecar)->child.reset();
}

void stop_sidecar_before_exit(App& app)
{
    stop_runtime_sidecar(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(750));
}

}

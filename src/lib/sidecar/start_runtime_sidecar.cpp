/*
 * Starts the runtime process, stores it with its launch options and begins recording its output; a
 * restart reuses the stored options.
 */
#include "lib/sidecar/start_runtime_sidecar.h"

#include "lib/sidecar/sidecar_output_log.h"

namespace qm {

Result<void> start_runtime_sidecar(App& app, SidecarLaunch launch)
{
    UniqueFd log_file = open_sidecar_log(launch.log_path);
    auto start = SidecarClock::now();
    auto spawned = QM_TRY(spawn_child(launch.spawn));
    if (auto sidecar = app.sidecar.lock()) {
        (*sidecar)->child = std::move(spawned.child);
        (*sidecar)->launch = std::move(launch);
    }
    // NB: a child that could not be kept is dropped here, which ends it: it could never be stopped.

    app.sidecar_output.start(
        [file = std::make_shared<UniqueFd>(std::move(log_file)), start, events = std::move(spawned.events)] {
            // std::function needs a copyable callable, so the descriptor sits behind a shared
            // pointer and is moved out when the task runs.
            log_runtime_output(std::move(*file), start, events);
        });
    return {};
}

Result<void> restart_runtime_sidecar(App& app)
{
    std::optional<SidecarLaunch> launch;
    // The options are copied and the lock ends with this statement, since start_runtime_sidecar
    // takes the same lock.
    if (auto sidecar = app.sidecar.lock(); sidecar && !(*sidecar)->child)
        launch = (*sidecar)->launch;
    if (!launch)
        return {};
    return start_runtime_sidecar(app, std::move(*launch));
}

}

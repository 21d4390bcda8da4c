#pragma once

#include "platform/breakable_mutex.h"
#include "platform/os/child_process.h"

#include <filesystem>
#include <optional>

namespace qm {

/// How the sidecar was started, so that it can be started again the same way.
struct SidecarLaunch {
    SpawnOptions spawn;
    std::filesystem::path log_path;
};

/// The running runtime sidecar, if any: its keeper, whose end is the end of
/// the runtime's whole tree.
struct RuntimeSidecar {
    std::optional<ChildProcess> child;
    /// Set once the sidecar has been started.
    std::optional<SidecarLaunch> launch;
};

using RuntimeSidecarState = BreakableMutex<RuntimeSidecar>;

}

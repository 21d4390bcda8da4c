#pragma once

#include "platform/breakable_mutex.h"
#include "platform/os/child_process.h"

#include <optional>
#include <string>
#include <vector>

namespace qm {

/// The running runtime sidecar, if any.
struct RuntimeSidecar {
    std::optional<ChildProcess> child;
    /// The entries the sidecar's environment has beyond the shell's own; its
    /// descendants carry them too, even after they have left its tree.
    std::vector<std::string> environment_marks;
};

using RuntimeSidecarState = BreakableMutex<RuntimeSidecar>;

}

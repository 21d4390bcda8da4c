#pragma once

#include "platform/breakable_mutex.h"
#include "platform/os/child_process.h"

#include <optional>

namespace qm {

/// The running runtime sidecar, if any.
struct RuntimeSidecar {
    std::optional<ChildProcess> child;
};

using RuntimeSidecarState = BreakableMutex<RuntimeSidecar>;

}

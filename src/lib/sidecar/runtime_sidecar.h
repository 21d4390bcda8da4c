#pragma once

#include "platform/breakable_mutex.h"

#include <memory>

namespace qm {

class ChildProcess;

/// The running runtime sidecar, if any.
struct RuntimeSidecar {
    std::shared_ptr<ChildProcess> child;
};

using RuntimeSidecarState = BreakableMutex<RuntimeSidecar>;

}

#pragma once

#include "common/result.h"
#include "lib/app/app.h"
#include "lib/sidecar/runtime_sidecar.h"

namespace qm {

/// Opens the sidecar log, starts the runtime under its keeper, keeps it (and
/// `launch`) in the sidecar state and records its output on a thread of its
/// own. Fails with the launcher's error text; then nothing is kept. A sidecar
/// that cannot be kept (its state is broken) is ended at once.
Result<void> start_runtime_sidecar(App&, SidecarLaunch launch);

/// Starts the sidecar again as it was last started, when none runs now;
/// does nothing when it never was.
Result<void> restart_runtime_sidecar(App&);

}

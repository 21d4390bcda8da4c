#pragma once

#include "common/result.h"

namespace qm {

/// Replaces the process by a fresh start of the same executable with the same
/// arguments. Returns only on failure.
Result<void> restart_process();

}

#pragma once

#include "platform/app_context.h"

#include <functional>

namespace qm {

/// Runs `build` on a thread of its own with an 8 MiB stack and waits for it.
/// A thread that cannot start ends the program ("unable to create thread with
/// 8MiB stack: …"); a fault inside it prints one line to standard error and
/// ends the process with exit code 101.
AppContext build_context_on_own_thread(std::function<AppContext()> build);

}

#pragma once

#include "lib/app/app.h"

#include <chrono>
#include <functional>
#include <thread>

namespace qm {

/// Ends the sidecar's whole process tree, forcibly, and releases the child;
/// does nothing when no sidecar is held or its state is unavailable. Waits
/// for the tree's end up to SIDECAR_STOP_LIMIT. Holds the sidecar's lock
/// throughout, so concurrent callers end it once. Never fails.
void stop_runtime_sidecar(App&);

/// A tree ends within milliseconds; only a process stuck in the kernel (an
/// unreachable network file system) takes longer, and the keeper still ends
/// it once it can.
inline constexpr std::chrono::milliseconds SIDECAR_STOP_LIMIT { 5000 };

/// How long the sidecar gets to let go of its files before an update's installer starts.
inline constexpr std::chrono::milliseconds SIDECAR_STOP_PAUSE { 750 };

using Sleep = std::function<void(std::chrono::milliseconds)>;

/// The updater's step before it starts an installer: stops the sidecar, then
/// pauses the calling thread for SIDECAR_STOP_PAUSE, each time it is called.
void stop_sidecar_before_exit(
    App&, Sleep const& sleep = [](auto pause) { std::this_thread::sleep_for(pause); });

}

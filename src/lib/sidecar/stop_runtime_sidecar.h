#pragma once

#include "lib/app/app.h"

#include <chrono>
#include <functional>
#include <thread>

namespace qm {

/// Ends the sidecar's whole process tree, forcibly, and releases the child;
/// does nothing when no sidecar is held or its state is unavailable. Holds the
/// sidecar's lock throughout, so concurrent callers end it once. Never fails.
void stop_runtime_sidecar(App&);

/// How long the sidecar gets to let go of its files before an update's installer starts.
inline constexpr std::chrono::milliseconds SIDECAR_STOP_PAUSE { 750 };

using Sleep = std::function<void(std::chrono::milliseconds)>;

/// The updater's step before it starts an installer: stops the sidecar, then
/// pauses the calling thread for SIDECAR_STOP_PAUSE, each time it is called.
void stop_sidecar_before_exit(
    App&, Sleep const& sleep = [](auto pause) { std::this_thread::sleep_for(pause); });

}

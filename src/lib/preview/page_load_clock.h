#pragma once

#include "platform/breakable_mutex.h"

#include <chrono>
#include <optional>

namespace qm {

/// When the current page load of one preview started; empty when no load has
/// started since the last one finished.
using PageLoadClock = BreakableMutex<std::optional<std::chrono::steady_clock::time_point>>;

}

#pragma once

#include "platform/breakable_mutex.h"

namespace qm {

/// The busy mark of update operations: only one check-and-store, download or
/// installation at a time.
struct DownloadedUpdate {
    bool busy { false };
};

using DownloadedUpdateState = BreakableMutex<DownloadedUpdate>;

}

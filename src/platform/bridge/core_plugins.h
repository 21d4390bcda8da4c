#pragma once

#include "platform/plugin.h"

#include <vector>

namespace qm {

/// The services every shell has, besides the configured plugins: "event"
/// (listen, unlisten) and "app" (version). Their commands run on the main thread.
std::vector<Plugin> const& core_plugins();

}

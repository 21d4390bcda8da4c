#pragma once

#include "lib/app/app.h"
#include "lib/routing/command_handlers.h"
#include "platform/os/environment.h"

#include <memory>

namespace qm {

/// Start-up after the web view arguments are settled and before the
/// application is built: creates the application handle with its managed
/// states, sets up logging (choosing and migrating the data directory), adds
/// the services in order and installs the command router and the set-up hook.
std::unique_ptr<App> configure_shell(Shell&, CommandHandlers, EnvironmentLookup const& environment = process_environment);

}

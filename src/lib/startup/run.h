#pragma once

#include "lib/app/app.h"
#include "lib/routing/command_handlers.h"
#include "platform/assets/embedded_frontend_assets.h"
#include "platform/os/environment.h"

#include <functional>
#include <memory>

namespace qm {

/// Start-up after the web view arguments are settled and before the
/// application is built: creates the application handle with its managed
/// states, sets up logging (choosing and migrating the data directory), adds
/// the services in order and installs the command router, the set-up hook and
/// the page policy.
std::unique_ptr<App> configure_shell(
    Shell&, CommandHandlers, EnvironmentLookup const& environment = process_environment);

/// Creates the shell once the environment is settled (its worker threads
/// must not start earlier).
using ShellFactory = std::function<std::unique_ptr<Shell>()>;

/// Assembles and runs the whole application on the calling (main) thread:
/// settles the web view arguments, creates and configures the shell, builds
/// the application context on a thread of its own, builds the application and
/// runs the loop with the exit handling. Never returns: the process ends after the
/// loop's exit event (starting again when a restart was asked for), or on a
/// fatal start-up error.
[[noreturn]] void run(ShellFactory, EmbeddedFrontendAssets const&);

}

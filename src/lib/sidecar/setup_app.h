#pragma once

#include "common/result.h"
#include "lib/app/app.h"
#include "platform/os/environment.h"

#include <string_view>

namespace qm {

/// The main window's icon: a 512 × 512 RGBA PNG image compiled into the shell.
extern std::string_view const MAIN_WINDOW_ICON_PNG;

/// The set-up hook, run once on the main thread when the loop is ready:
/// resolves the data directory (from the home directory in `environment`),
/// prepares the runtime's folders, starts the runtime beside the shell (under
/// its keeper) with its folders and port in its environment, keeps it in the
/// sidecar state,
/// logs its output on a worker and gives the main window its icon. An error
/// ends the program; a runtime started by then is stopped first.
Result<void> setup_app(App&, EnvironmentLookup const& environment = process_environment);

}

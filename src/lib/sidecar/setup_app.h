#pragma once

#include "common/result.h"
#include "lib/app/app.h"

namespace qm {

/// The set-up hook, run once on the main thread when the loop is ready: prepares
/// the runtime's folders and starts the runtime beside the shell. An error ends
/// the program.
Result<void> setup_app(App&);

}

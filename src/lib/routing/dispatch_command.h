#pragma once

#include "lib/routing/command_handlers.h"
#include "platform/invocation.h"

namespace qm {

/// Routes one page invocation to the shell's own commands: `get_pending_update`
/// is answered at once on the calling (main) thread, the other nine run as
/// tasks on the worker pool. Gives false for any other name, leaving the
/// invocation to the shell.
bool dispatch_command(App&, CommandHandlers const&, Invocation&);

}

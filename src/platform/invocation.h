#pragma once

#include "common/json.h"
#include "platform/plugin.h"

#include <functional>
#include <string>

namespace qm {

/// One command the page invoked through the bridge.
struct Invocation {
    std::string command;
    /// The arguments object (an empty object when the command takes none).
    Json args;
    Responder respond;
};

/// Takes an invocation and answers it, or gives it back (false) for the shell
/// to reject as an unknown command.
using InvokeHandler = std::function<bool(Invocation&)>;

}

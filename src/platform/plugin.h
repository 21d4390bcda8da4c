#pragma once

#include "common/json.h"
#include "common/result.h"

#include <functional>
#include <map>
#include <string>

namespace qm {

class Shell;

/// Answers one page invocation; callable once, from any thread.
using Responder = std::function<void(Result<Json>)>;

/// A plugin command: the arguments object and the responder.
using PluginCommand = std::function<void(Shell&, Json const& args, Responder)>;

/// A service of the shell that the page reaches as "plugin:{name}|{command}".
struct Plugin {
    std::string name;
    /// Runs when the application is built; an error fails the build.
    std::function<Result<void>(Shell&)> setup;
    std::map<std::string, PluginCommand, std::less<>> commands;
};

}

#pragma once

#include "common/json.h"
#include "common/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace qm {

/// The shell's own script world in the main view: the page's scripts cannot reach it.
inline constexpr char SHELL_WORLD[] = "quillmere-shell";

/// Calls the function `body` in the document of `view`'s top frame, in a script world of the shell's own that the
/// page's scripts cannot reach (the document and its origin are shared). `arguments` is an object of strings, each
/// a parameter of the function by its key; `body` may await. `done` gets the string the function returns (nothing
/// for another value) or the failure; never once `cancellable` is cancelled. Main thread.
void call_in_shell_world(WebKitWebView* view, std::string_view body, Json const& arguments, GCancellable* cancellable,
    std::function<void(Result<std::optional<std::string>>)> done);

}

#pragma once

#include "common/json.h"
#include "common/result.h"

#include <string>
#include <vector>

namespace qm {

struct DialogFilter {
    std::string name;
    /// Without the dot: "json".
    std::vector<std::string> extensions;
};

/// A native file or folder chooser as the page asks for it.
struct OpenDialogRequest {
    bool directory {};
    bool multiple {};
    std::string title;
    std::vector<DialogFilter> filters;
};

/// Reads the arguments of plugin:dialog|open: {options: {directory, multiple, title, filters}},
/// every key optional.
Result<OpenDialogRequest> parse_open_dialog_request(Json const& args);

}

#pragma once

#include "common/result.h"
#include "lib/app/app.h"

#include <optional>
#include <string_view>

namespace qm {

/// The web view of the main window labelled `label`, if it has one; fails when
/// there is no main window. Compares labels byte for byte and takes the first match.
Result<std::optional<WebviewHandle>> find_main_window_webview(Shell&, std::string_view label);

/// The registered preview labelled `label`; a web view of the main window with
/// that label that the registry has lost is registered again and answered.
/// Holds the registry lock only inside; the caller acts on the handle after it.
Result<WebviewHandle> find_preview_webview(App&, PreviewRegistryState&, std::string_view label);

}

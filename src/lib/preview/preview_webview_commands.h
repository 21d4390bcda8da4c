#pragma once

#include "common/json.h"
#include "common/result.h"
#include "lib/app/app.h"
#include "lib/preview/preview_layout_request.h"

#include <string>

namespace qm {

// The preview commands. Each runs on a worker thread, never on the main
// thread, and answers null or the text the page sees. The registry lock is
// held while a creation waits for the main thread, and while a layout or a
// close hands its view operations to it.

/// Makes the preview, parked and loading `url`, unless `label` is registered
/// (or names a web view of the main window, which is registered again).
Result<Json> preview_webview_create(App&, PreviewRegistryState&, std::string label, std::string url);
Result<Json> preview_webview_navigate(App&, PreviewRegistryState&, std::string label, std::string url);
Result<Json> preview_webview_reload(App&, PreviewRegistryState&, std::string label);
/// Shows the preview at the rectangle (parking the one shown before) or parks
/// it; a request older than the newest one taken changes nothing.
Result<Json> preview_webview_layout(App&, PreviewRegistryState&, std::string label, PreviewLayoutRequest);
/// An unregistered label is no failure.
Result<Json> preview_webview_close(App&, PreviewRegistryState&, std::string label);
/// Empties the registry, then closes the views; the first failure stops the
/// closing and leaves the rest open but unregistered.
Result<Json> preview_webview_close_all(App&, PreviewRegistryState&);

}

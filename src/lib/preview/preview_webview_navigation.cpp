/*
 * Sends an existing preview to a new address or reloads it. Both handlers first turn the label
 * into a view and stop at the first error. The shell gets the validated URL's href, not the
 * received text.
 */
#include "lib/preview/find_preview_webview.h"
#include "lib/preview/preview_rules.h"
#include "lib/preview/preview_webview_commands.h"

namespace qm {

Result<Json> preview_webview_navigate(App& app, PreviewRegistryState& registry, std::string label, std::string url_text)
{
    auto view = QM_TRY(find_preview_webview(app, registry, label));
    auto url = QM_TRY(validate_preview_url(url_text));
    QM_TRY(app.shell.navigate_webview(view, url.href()));
    return nullptr;
}

Result<Json> preview_webview_reload(App& app, PreviewRegistryState& registry, std::string label)
{
    auto view = QM_TRY(find_preview_webview(app, registry, label));
    QM_TRY(app.shell.reload_webview(view));
    return nullptr;
}

}

#include "lib/preview/find_preview_webview.h"
#include "lib/preview/preview_errors.h"
#include "lib/preview/preview_page_events.h"
#include "lib/preview/preview_rules.h"
#include "lib/preview/preview_webview_commands.h"

namespace qm {

Result<Json> preview_webview_create(App& app, PreviewRegistryState& registry, std::string label, std::string url_text)
{
    QM_TRY(validate_preview_label(label));
    auto url = QM_TRY(validate_preview_url(url_text));
    auto registry_guard = QM_TRY(lock_preview_registry(registry));
    auto& previews = registry_guard->webviews;
    if (previews.contains(label))
        return nullptr;
    // A view that close_all lost from the registry comes back as it is, beyond the limit.
    if (auto existing = QM_TRY(find_main_window_webview(app.shell, label))) {
        previews.insert_or_assign(label, *existing);
        return nullptr;
    }
    if (previews.size() >= MAX_PREVIEW_WEBVIEWS)
        return error(std::string(TOO_MANY_PREVIEWS));
    // NB: waits for the main thread with the registry locked; the main thread never takes that lock.
    auto view = QM_TRY(app.shell.create_child_webview(
        PREVIEW_HOST_WINDOW, preview_webview_spec(app, label, url), PREVIEW_PARKED_BOUNDS));
    previews.insert_or_assign(std::move(label), std::move(view));
    return nullptr;
}

}

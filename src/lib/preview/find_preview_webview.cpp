/*
 * Resolves a preview label to its web view handle, from the registry first and otherwise from the
 * main window's list of views, whose match is registered again.
 */
#include "lib/preview/find_preview_webview.h"

#include "lib/preview/preview_errors.h"
#include "lib/preview/preview_rules.h"

namespace qm {

Result<std::optional<WebviewHandle>> find_main_window_webview(Shell& shell, std::string_view label)
{
    auto views = shell.window_webviews(PREVIEW_HOST_WINDOW);
    if (!views)
        return error(std::string(MAIN_WINDOW_UNAVAILABLE));
    for (auto& view : *views) {
        if (view.label == label)
            return std::move(view);
    }
    return std::nullopt;
}

Result<WebviewHandle> find_preview_webview(App& app, PreviewRegistryState& registry, std::string_view label)
{
    QM_TRY(validate_preview_label(label));
    auto guard = QM_TRY(lock_preview_registry(registry));
    if (auto found = guard->webviews.find(label); found != guard->webviews.end())
        return found->second;
    auto view = QM_TRY(find_main_window_webview(app.shell, label));
    if (!view)
        return error(std::string(PREVIEW_NO_LONGER_AVAILABLE));
    // The registry guard is still held here, so no other holder of the lock can register the label
    // between the search and this insert.
    guard->webviews.insert_or_assign(std::string(label), *view);
    return *view;
}

}

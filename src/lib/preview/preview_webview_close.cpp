#include "lib/preview/preview_rules.h"
#include "lib/preview/preview_webview_commands.h"

namespace qm {

Result<Json> preview_webview_close(App& app, PreviewRegistryState& registry, std::string label)
{
    QM_TRY(validate_preview_label(label));
    auto registry_guard = QM_TRY(lock_preview_registry(registry));
    auto& state = *registry_guard;
    auto found = state.webviews.find(label);
    if (found == state.webviews.end())
        return nullptr;
    // On failure the entry stays, so that the same close can be sent again.
    QM_TRY(app.shell.close_webview(found->second));
    state.webviews.erase(found);
    if (state.visible_label == label)
        state.visible_label.reset();
    return nullptr;
}

Result<Json> preview_webview_close_all(App& app, PreviewRegistryState& registry)
{
    decltype(PreviewWebviewRegistry::webviews) taken;
    {
        auto registry_guard = QM_TRY(lock_preview_registry(registry));
        registry_guard->visible_label.reset();
        registry_guard->layout_epoch = 0;
        taken = std::exchange(registry_guard->webviews, {});
    }
    // Views after a failed close stay open but unregistered, until a create or a lookup adopts them.
    for (auto const& [label, view] : taken)
        QM_TRY(app.shell.close_webview(view));
    return nullptr;
}

}

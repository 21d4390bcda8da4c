/*
 * Applies one layout request to a preview: shows it at the given bounds and zoom, or parks it. The
 * numbers are checked before the registry is locked, and the lock is then held until the return,
 * so two requests cannot mix their epoch checks, label changes and shell calls. A shown preview
 * takes over the visible label, and the one shown before it is parked first.
 */
#include "lib/preview/preview_errors.h"
#include "lib/preview/preview_rules.h"
#include "lib/preview/preview_webview_commands.h"

#include <cmath>

namespace qm {

namespace {

    bool is_valid_layout(PreviewLayoutRequest const& layout)
    {
        // NaN would pass through no comparison below, but an infinite width would count as greater
        // than zero, so finiteness is tested first.
        for (double value : { layout.x, layout.y, layout.width, layout.height, layout.zoom }) {
            if (!std::isfinite(value))
                return false;
        }
        return layout.width > 0 && layout.height > 0 && layout.zoom >= MIN_PREVIEW_ZOOM
            && layout.zoom <= MAX_PREVIEW_ZOOM;
    }

}

Result<Json> preview_webview_layout(
    App& app, PreviewRegistryState& registry, std::string label, PreviewLayoutRequest layout)
{
    if (!is_valid_layout(layout))
        return error(std::string(INVALID_PREVIEW_LAYOUT));
    QM_TRY(validate_preview_label(label));
    auto registry_guard = QM_TRY(lock_preview_registry(registry));
    auto& state = *registry_guard;
    // An equal epoch is still applied: with 7 stored, 6 is dropped with a null answer and 7 runs
    // again.
    if (layout.epoch < state.layout_epoch)
        return nullptr;
    // Taken before the lookup: a request for a gone preview still outdates older ones.
    state.layout_epoch = layout.epoch;
    auto found = state.webviews.find(label);
    if (found == state.webviews.end())
        return error(std::string(PREVIEW_NO_LONGER_AVAILABLE));
    WebviewHandle const view = found->second;

    if (!layout.visible) {
        // Hiding a preview that is not the shown one must leave the shown one's label alone.
        if (state.visible_label == label)
            state.visible_label.reset();
        QM_TRY(app.shell.set_webview_bounds(view, PREVIEW_PARKED_BOUNDS));
        return nullptr;
    }
    auto previous = std::exchange(state.visible_label, label);
    if (previous && *previous != label) {
        if (auto shown = state.webviews.find(*previous); shown != state.webviews.end())
            QM_TRY(app.shell.set_webview_bounds(shown->second, PREVIEW_PARKED_BOUNDS));
    }
    QM_TRY(app.shell.set_webview_bounds(
        view, { .x = layout.x, .y = layout.y, .width = layout.width, .height = layout.height }));
    QM_TRY(app.shell.set_webview_zoom(view, layout.zoom));
    return nullptr;
}

}

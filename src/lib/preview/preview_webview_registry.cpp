/*
 * Turns a registry lock that cannot be had into an error text, which callers pass on with QM_TRY.
 */
#include "lib/preview/preview_webview_registry.h"

#include "lib/preview/preview_errors.h"

namespace qm {

Result<PreviewRegistryState::Guard> lock_preview_registry(PreviewRegistryState& registry)
{
    auto guard = registry.lock();
    if (!guard)
        return error(std::string(PREVIEW_REGISTRY_UNAVAILABLE));
    return std::move(*guard);
}

}

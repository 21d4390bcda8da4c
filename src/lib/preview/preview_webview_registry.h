#pragma once

#include "common/result.h"
#include "platform/breakable_mutex.h"
#include "platform/webview_handle.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qm {

/// The preview web views laid over the main window.
struct PreviewWebviewRegistry {
    /// The label of the preview shown now.
    std::optional<std::string> visible_label;
    /// Each key is the label of the view it holds.
    std::map<std::string, WebviewHandle, std::less<>> webviews;
    /// The newest layout request taken since the last close of all previews.
    std::uint64_t layout_epoch {};
};

using PreviewRegistryState = BreakableMutex<PreviewWebviewRegistry>;

/// Waits for the registry; fails at once for good once an exception has left
/// a region that held it.
Result<PreviewRegistryState::Guard> lock_preview_registry(PreviewRegistryState&);

}

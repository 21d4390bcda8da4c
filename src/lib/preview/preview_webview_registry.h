#pragma once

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
    std::map<std::string, WebviewHandle> webviews;
    std::uint64_t layout_epoch {};
};

using PreviewRegistryState = BreakableMutex<PreviewWebviewRegistry>;

}

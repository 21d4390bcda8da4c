#pragma once

#include "platform/app_context.h"

#include <webkit2/webkit2.h>

namespace qm {

/// What the asset scheme serves, and to which web view.
struct AssetSchemeSource {
    AppContext const* context {};
    /// Only this view's requests are answered; set once the view exists.
    WebKitWebView* main_view {};
};

/// Registers the application's scheme on `web_context`, secure and CORS-enabled,
/// answering the main view from the embedded frontend. `source` outlives the context.
void register_asset_scheme(WebKitWebContext* web_context, AssetSchemeSource* source);

}

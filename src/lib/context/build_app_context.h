#pragma once

#include "platform/app_context.h"

#include <string_view>

namespace qm {

/// The content security policy of the application's documents (the asset
/// scheme adds each document's script hashes and nonces).
inline constexpr std::string_view CONTENT_SECURITY_POLICY
    = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: "
      "http://127.0.0.1:* http://localhost:*; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost "
      "http://127.0.0.1:* http://localhost:* ws://127.0.0.1:*; media-src 'self' data: blob: http://127.0.0.1:* "
      "http://localhost:*; frame-src 'self' http://127.0.0.1:* http://localhost:*; object-src 'none'; base-uri 'self'";

/// The default window icon (32 × 32 RGBA) compiled in from icons/32x32.rgba.
extern std::string_view const DEFAULT_WINDOW_ICON_RGBA;

/// The application's constant context around the embedded frontend: identity,
/// the main window, the policy, the updater settings, the page's permission
/// grant and the default window icon.
AppContext build_app_context(EmbeddedFrontendAssets const&);

}

#pragma once

#include "platform/assets/embedded_frontend_assets.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct AppIdentity {
    std::string product_name;
    std::string version;
    /// Names the application's own data and cache folders.
    std::string identifier;
};

/// The main window as it is created at start-up.
struct WindowConfig {
    std::string label;
    std::string title;
    int width {};
    int height {};
    int min_width {};
    int min_height {};
    bool maximized {};
};

/// The settings of the self-updater.
struct UpdaterSettings {
    bool dangerous_insecure_transport_protocol {};
    std::vector<std::string> endpoints;
    /// The minisign public key (Base64 of the key file) that update signatures are checked against.
    std::string pubkey;
};

/// Which plugin commands ("plugin:{service}|{command}") one web view may invoke,
/// and only for documents of the application's own origin.
struct PermissionGrant {
    std::string webview_label;
    std::span<std::string_view const> commands;
};

/// What the shell needs before it opens a window; assembled once at start-up
/// and constant afterwards.
struct AppContext {
    AppIdentity identity;
    WindowConfig main_window;
    /// The content security policy of every HTML document the asset scheme serves.
    std::string content_security_policy;
    UpdaterSettings updater;
    PermissionGrant grant;
    /// 32 × 32 pixels, 8-bit RGBA, for windows without an icon of their own.
    std::span<unsigned char const> default_window_icon;
    EmbeddedFrontendAssets assets;
};

}

/*
 * Puts the application's fixed settings and the given frontend assets together into one context.
 * The compiled-in icon is checked first, so a context is returned only when its size is right.
 */
#include "lib/context/build_app_context.h"

#include "lib/app/app_services.h"
#include "lib/context/permission_grants.h"
#include "lib/update/updater_settings.h"

#include <stdexcept>

namespace qm {

AppContext build_app_context(EmbeddedFrontendAssets const& assets)
{
    constexpr std::size_t ICON_SIZE = 32 * 32 * 4;
    // The span below takes its length from ICON_SIZE (4096 bytes) and not from the data, so
    // shorter data would be read past its end.
    if (DEFAULT_WINDOW_ICON_RGBA.size() != ICON_SIZE)
        throw std::logic_error("the default window icon is not 32 × 32 RGBA");

    return AppContext {
        .identity = {
            .product_name = "Quillmere",
            .version = QM_APPLICATION_VERSION,
            .identifier = std::string(APPLICATION_IDENTIFIER),
        },
        .main_window = {
            .label = "main",
            .title = "Quillmere",
            .width = 1440,
            .height = 900,
            .min_width = 1080,
            .min_height = 680,
            .maximized = true,
        },
        .content_security_policy = std::string(CONTENT_SECURITY_POLICY),
        .updater = application_updater_settings(),
        .grant = {
            .webview_label = "main",
            .commands = MAIN_WINDOW_PLUGIN_COMMANDS,
        },
        .default_window_icon = std::span(reinterpret_cast<unsigned char const*>(DEFAULT_WINDOW_ICON_RGBA.data()), ICON_SIZE),
        .assets = assets,
    };
}

}

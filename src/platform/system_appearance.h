#pragma once

#include "platform/stored_theme.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// What the toolkit and the environment say about the desktop's appearance.
struct ToolkitAppearance {
    /// The toolkit's "prefer dark theme" setting.
    bool prefer_dark_theme { false };
    /// GTK_THEME, which overrides the toolkit's theme when set.
    std::optional<std::string> theme_override;
    /// The toolkit's theme name.
    std::string theme_name;
};

/// Whether the desktop asks for a dark appearance, decided as the web engine decides what it tells pages
/// (`prefers-color-scheme`): the preference, else the override's name, else the theme's name, dark by its suffix.
bool prefers_dark_appearance(ToolkitAppearance const&);

/// The boot page's background ("#rrggbb") for the theme it stored, as its boot script picks it.
std::string_view boot_background(StoredTheme, bool desktop_prefers_dark);

}

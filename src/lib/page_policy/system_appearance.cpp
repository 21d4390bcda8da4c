/*
 * Turns the desktop's toolkit settings into a dark-or-light answer, and the page's stored theme
 * into the boot page's background colour. The second function takes such an answer as a parameter,
 * which counts only when the stored theme is System.
 */
#include "lib/page_policy/system_appearance.h"

namespace qm {

namespace {

    constexpr std::string_view DARK_BOOT_BACKGROUND = "#111311";
    constexpr std::string_view LIGHT_BOOT_BACKGROUND = "#f5f7f4";

}

bool prefers_dark_appearance(ToolkitAppearance const& appearance)
{
    if (appearance.prefer_dark_theme)
        return true;
    // The override replaces the theme's name altogether, light or dark.
    if (appearance.theme_override) {
        std::string_view name = *appearance.theme_override;
        // An override such as "Adwaita:dark" counts as dark; the ":dark" form is accepted here but
        // not for theme_name.
        return name.ends_with("-dark") || name.ends_with("-Dark") || name.ends_with(":dark");
    }
    std::string_view name = appearance.theme_name;
    return name.ends_with("-dark") || name.ends_with("-Dark");
}

std::string_view boot_background(StoredTheme stored, bool desktop_prefers_dark)
{
    switch (stored) {
    case StoredTheme::Light:
        return LIGHT_BOOT_BACKGROUND;
    case StoredTheme::System:
        return desktop_prefers_dark ? DARK_BOOT_BACKGROUND : LIGHT_BOOT_BACKGROUND;
    case StoredTheme::Dark:
        break;
    }
    return DARK_BOOT_BACKGROUND;
}

}

#pragma once

#include "lib/page_policy/stored_theme.h"
#include "platform/main_page_policy.h"

#include <string_view>

namespace qm {

/// Whether the desktop asks for a dark appearance, decided as the web engine decides what it tells pages
/// (`prefers-color-scheme`): the preference, else the override's name, else the theme's name, dark by its suffix.
bool prefers_dark_appearance(ToolkitAppearance const&);

/// The boot page's background ("#rrggbb") for the theme it stored, as its boot script picks it.
std::string_view boot_background(StoredTheme, bool desktop_prefers_dark);

}

/*
 * Checks two decisions by tables of inputs and answers: whether toolkit settings count as dark,
 * and which background colour the boot page gets. The second takes the desktop's darkness as a
 * plain bool, which matters only when the stored theme is System.
 */
#include "lib/page_policy/system_appearance.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    TEST(SystemAppearance, DarkAsTheEngineTellsPages)
    {
        struct Case {
            ToolkitAppearance appearance;
            bool dark;
        };
        // Either the preference flag or the theme name in force is enough for dark. The flag holds
        // even against a light override, and the name's dark ending counts in either case, as
        // Yaru-Dark shows.
        Case const cases[] = {
            { { .theme_name = "Adwaita" }, false },
            { { .prefer_dark_theme = true, .theme_name = "Adwaita" }, true },
            { { .theme_name = "Adwaita-dark" }, true },
            { { .theme_name = "Yaru-Dark" }, true },
            { { .theme_override = "Adwaita:dark", .theme_name = "Adwaita" }, true },
            { { .theme_override = "Adwaita-dark", .theme_name = "Adwaita" }, true },
            // The override replaces the theme's name: a light override over a dark theme is light.
            { { .theme_override = "Adwaita", .theme_name = "Adwaita-dark" }, false },
            { { .prefer_dark_theme = true, .theme_override = "Adwaita" }, true },
            { { .theme_override = "Adwaita:light", .theme_name = "Adwaita" }, false },
        };
        for (auto const& entry : cases)
            EXPECT_EQ(prefers_dark_appearance(entry.appearance), entry.dark)
                << entry.appearance.theme_override.value_or("(no override)") << " over " << entry.appearance.theme_name;
    }

    TEST(SystemAppearance, BootBackgroundFollowsTheStoredThemeAndForSystemTheDesktop)
    {
        // Dark is paired with false and Light with true, so an answer that followed the desktop
        // would fail here.
        EXPECT_EQ(boot_background(StoredTheme::Dark, false), "#111311");
        EXPECT_EQ(boot_background(StoredTheme::Light, true), "#f5f7f4");
        EXPECT_EQ(boot_background(StoredTheme::System, true), "#111311");
        EXPECT_EQ(boot_background(StoredTheme::System, false), "#f5f7f4");
    }

}
}

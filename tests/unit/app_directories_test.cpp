/*
 * Checks which folder holds the application's data for a given environment: an absolute
 * XDG_DATA_HOME comes first, then .local/share below an absolute HOME, and an error when neither
 * will do.
 */
#include "platform/os/app_directories.h"
#include "support/fake_environment.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    TEST(AppDataDir, XdgDataHomeWhenAbsoluteElseTheHomeFolder)
    {
        struct Case {
            std::map<std::string, std::string> environment;
            char const* folder;
        };
        // A relative or empty XDG_DATA_HOME counts as unset: "relative/data" is dropped and the
        // folder is built from /home/u.
        Case const cases[] = {
            { { { "XDG_DATA_HOME", "/data" }, { "HOME", "/home/u" } }, "/data/com.quillmere.desktop" },
            { { { "XDG_DATA_HOME", "relative/data" }, { "HOME", "/home/u" } },
                "/home/u/.local/share/com.quillmere.desktop" },
            { { { "XDG_DATA_HOME", "" }, { "HOME", "/home/u" } }, "/home/u/.local/share/com.quillmere.desktop" },
            { { { "HOME", "/home/u" } }, "/home/u/.local/share/com.quillmere.desktop" },
        };
        for (auto const& c : cases) {
            auto folder = resolve_app_data_dir("com.quillmere.desktop", test::fake_environment(c.environment));
            ASSERT_TRUE(folder) << folder.error();
            EXPECT_EQ(*folder, c.folder);
        }
        // A relative HOME is refused as well, so the result is not a folder that depends on the
        // working directory.
        auto unknown = resolve_app_data_dir("com.quillmere.desktop", test::fake_environment({ { "HOME", "home" } }));
        ASSERT_FALSE(unknown);
        EXPECT_EQ(unknown.error(),
            "Unable to resolve the application data directory: neither XDG_DATA_HOME nor HOME is an absolute path");
    }

}
}

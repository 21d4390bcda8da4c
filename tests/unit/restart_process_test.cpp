#include "platform/os/restart_process.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    // A restart after an update must start the new file, not the replaced one the kernel still names.
    TEST(InstalledPath, IsTheRunningPathWithoutTheReplacedMark)
    {
        struct Case {
            char const* running;
            char const* installed;
        };
        Case const cases[] = {
            { "/opt/quillmere/quillmere", "/opt/quillmere/quillmere" },
            { "/opt/quillmere/quillmere (deleted)", "/opt/quillmere/quillmere" },
            { "/opt/quill (deleted) mere/quillmere", "/opt/quill (deleted) mere/quillmere" },
        };
        for (auto const& c : cases)
            EXPECT_EQ(installed_path(c.running), std::filesystem::path(c.installed)) << c.running;
    }

}
}

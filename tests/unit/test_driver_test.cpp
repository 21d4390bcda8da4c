/*
 * Checks when a test driver script is loaded: the caller's prefix plus _TEST_DRIVER names a
 * variable, and its value names the file to read. The variables and the file reader are passed in,
 * so no real file is opened. Having no script is a success with an empty optional, while a failed
 * read is an error.
 */
#include "platform/test_driver.h"
#include "support/fake_environment.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    TEST(TestDriver, ReadsNothingUnlessItsVariableNamesAFile)
    {
        struct Case {
            std::map<std::string, std::string> variables;
            std::optional<std::string> script;
            std::vector<std::string> read;
        };
        // An empty value counts as unset, and neither the bare name nor one with another prefix
        // matches.
        Case const cases[] = {
            { {}, std::nullopt, {} },
            { { { "QUILLMERE_TEST_DRIVER", "" } }, std::nullopt, {} },
            { { { "OTHER_TEST_DRIVER", "/tmp/d.js" }, { "TEST_DRIVER", "/tmp/d.js" } }, std::nullopt, {} },
            { { { "QUILLMERE_TEST_DRIVER", "/tmp/d.js" } }, "script of /tmp/d.js", { "/tmp/d.js" } },
        };
        for (auto const& c : cases) {
            std::vector<std::string> read;
            auto script = test_driver_script("QUILLMERE", test::fake_environment(c.variables),
                [&](std::filesystem::path const& path) -> Result<std::string> {
                    // Noting each path proves that the reader was not even called where no script
                    // is expected.
                    read.push_back(path.string());
                    return "script of " + path.string();
                });
            ASSERT_TRUE(script) << script.error();
            EXPECT_EQ(*script, c.script) << testing::PrintToString(c.variables);
            EXPECT_EQ(read, c.read) << testing::PrintToString(c.variables);
        }
    }

    TEST(TestDriver, AnUnreadableDriverIsAnError)
    {
        auto script = test_driver_script("QUILLMERE",
            test::fake_environment({ { "QUILLMERE_TEST_DRIVER", "/nowhere/driver.js" } }),
            [](std::filesystem::path const&) -> Result<std::string> { return error("No such file or directory"); });
        ASSERT_FALSE(script);
        EXPECT_EQ(script.error(), "Unable to read the test driver /nowhere/driver.js: No such file or directory");
    }

}
}

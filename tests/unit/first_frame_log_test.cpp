#include "platform/first_frame_log.h"
#include "support/captured_log.h"
#include "support/fake_environment.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    TEST(FirstFrameLog, IsOffUnlessItsVariableIsSetAndNotEmpty)
    {
        struct Case {
            std::map<std::string, std::string> variables;
            bool enabled;
        };
        Case const cases[] = {
            { {}, false },
            { { { "QUILLMERE_FIRST_FRAME_LOG", "" } }, false },
            { { { "OTHER_FIRST_FRAME_LOG", "1" }, { "FIRST_FRAME_LOG", "1" } }, false },
            { { { "QUILLMERE_FIRST_FRAME_LOG", "1" } }, true },
            { { { "QUILLMERE_FIRST_FRAME_LOG", "0" } }, true },
        };
        for (auto const& c : cases)
            EXPECT_EQ(first_frame_log_enabled("QUILLMERE", test::fake_environment(c.variables)), c.enabled)
                << testing::PrintToString(c.variables);
    }

    TEST(FirstFrameLog, LogsOneLinePerKindOfFrame)
    {
        test::CapturedLog log;
        FirstFrameLog first_frames;
        first_frames.record("boot 1712345678901.25");
        first_frames.record("boot 1712345679000.0");
        first_frames.record("root 1712345679123.5");
        first_frames.record("root 1712345679999.0");

        auto text = log.text();
        EXPECT_NE(text.find("[app_lib][INFO] First frame of the boot page: 1712345678901.2 ms since the epoch\n"),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("[app_lib][INFO] First frame of the application root: 1712345679123.5 ms since the "
                            "epoch\n"),
            std::string::npos)
            << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    }

    TEST(FirstFrameLog, IgnoresWhatIsNotAReport)
    {
        test::CapturedLog log;
        FirstFrameLog first_frames;
        for (auto report : { "", "boot", "boot ", "frame 12.5", "Boot 12.5", "boot twelve", "boot 12.5 ms", "boot -1",
                 "root nan", "root inf", " root 12" })
            first_frames.record(report);
        EXPECT_EQ(log.text(), "");
        // A refused report does not use up its kind.
        first_frames.record("root 12");
        EXPECT_NE(log.text().find("First frame of the application root: 12.0 ms"), std::string::npos) << log.text();
    }

}
}

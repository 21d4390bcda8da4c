#include "lib/sidecar/sidecar_output_log.h"
#include "platform/os/environment.h"
#include "support/captured_log.h"
#include "support/sidecar_log_text.h"

#include <gtest/gtest.h>
#include <thread>

namespace qm {
namespace {

    using namespace std::chrono_literals;

    // Shell log records go to a file of the test, not to standard output; the sidecar log sits beside it.
    class SidecarOutputLog : public testing::Test {
    protected:
        std::string shell_log() { return captured.text(); }
        std::string sidecar_log() { return test::read_file(folder / "runtime-sidecar.log"); }

        test::CapturedLog captured;
        test::TempDir const& folder = captured.folder();
    };

    TEST(SidecarLogEntry, StampsSecondsWithOneDecimal)
    {
        struct Case {
            SidecarClock::duration elapsed;
            std::string_view expected;
        };
        for (auto const& [elapsed, expected] : std::initializer_list<Case> {
                 { 0ns, "[+0.0s] [stdout] text\n" },
                 { 49ms, "[+0.0s] [stdout] text\n" },
                 { 51ms, "[+0.1s] [stdout] text\n" },
                 { 12s + 340ms, "[+12.3s] [stdout] text\n" },
                 { 59s + 960ms, "[+60.0s] [stdout] text\n" },
                 { 3h, "[+10800.0s] [stdout] text\n" },
             })
            EXPECT_EQ(format_sidecar_log_entry(elapsed, "stdout", "text"), expected);
    }

    TEST(SidecarLogEntry, TerminationNamesCodeAndSignal)
    {
        EXPECT_EQ(describe_termination({ .code = 0, .signal = std::nullopt }), "Termination { code: 0, signal: none }");
        EXPECT_EQ(describe_termination({ .code = std::nullopt, .signal = 9 }), "Termination { code: none, signal: 9 }");
        EXPECT_EQ(
            describe_termination({ .code = -1, .signal = std::nullopt }), "Termination { code: -1, signal: none }");
    }

    TEST_F(SidecarOutputLog, RecordsARealProgramsOutputByteForByte)
    {
        test::write_file(folder / "runtime-sidecar.log", "[+3.2s] [terminated] an earlier run\n");
        auto spawned = spawn_child({
            .executable = "/bin/sh",
            .arguments = { "-c", R"(printf 'first\nsecond\r\n\nbad\377\376x\n'; printf 'warn\r' >&2; printf 'tail')" },
            .environment = environment_with({}),
        });
        ASSERT_TRUE(spawned) << spawned.error();
        log_runtime_output(open_sidecar_log(folder / "runtime-sidecar.log"), SidecarClock::now(), spawned->events);

        std::string log = test::without_stamps(sidecar_log());
        // The two streams are read apart, so the stderr entry may fall anywhere before the termination.
        std::string stderr_entry = "[+T] [stderr] warn\r\n";
        auto at = log.find(stderr_entry);
        ASSERT_NE(at, std::string::npos) << log;
        log.erase(at, stderr_entry.size());
        EXPECT_EQ(log,
            "[+T] [terminated] an earlier run\n"
            "[+T] [stdout] first\n\n"
            "[+T] [stdout] second\r\n\n"
            "[+T] [stdout] \n\n"
            "[+T] [stdout] bad\xEF\xBF\xBD\xEF\xBF\xBDx\n\n"
            "[+T] [stdout] tail\n"
            "[+T] [terminated] Termination { code: 0, signal: none }\n");

        std::string records = shell_log();
        for (std::string_view record : {
                 "[app_lib][INFO] Runtime: first\n\n",
                 "[app_lib][INFO] Runtime: second\r\n\n",
                 "[app_lib][INFO] Runtime: \n\n",
                 "[app_lib][INFO] Runtime: bad\xEF\xBF\xBD\xEF\xBF\xBDx\n\n",
                 "[app_lib][INFO] Runtime: tail\n",
                 "[app_lib][WARN] Runtime: warn\r\n",
                 "[app_lib][INFO] Runtime terminated: Termination { code: 0, signal: none }\n",
             })
            EXPECT_NE(records.find(record), std::string::npos) << testing::PrintToString(std::string(record));
    }

    TEST_F(SidecarOutputLog, ErrorEntryAndNothingAfterTheTermination)
    {
        auto events = std::make_shared<ChildEvents>();
        std::thread launcher([&] {
            events->send(OutputLine { OutputStream::Stdout, "up\n" });
            events->send(ChildError { "read(stdout): Input/output error (os error 5)" });
            events->send(ChildTermination { .code = std::nullopt, .signal = 9 });
            events->send(OutputLine { OutputStream::Stdout, "after the end\n" });
        });
        log_runtime_output(open_sidecar_log(folder / "runtime-sidecar.log"), SidecarClock::now(), events);
        launcher.join();

        EXPECT_EQ(test::without_stamps(sidecar_log()),
            "[+T] [stdout] up\n\n"
            "[+T] [error] read(stdout): Input/output error (os error 5)\n"
            "[+T] [terminated] Termination { code: none, signal: 9 }\n");
        EXPECT_NE(shell_log().find("[app_lib][ERROR] Runtime error: read(stdout): Input/output error (os error 5)\n"),
            std::string::npos);
    }

    TEST_F(SidecarOutputLog, WithoutAFileTheShellLogStillGetsEveryLine)
    {
        auto events = std::make_shared<ChildEvents>();
        std::thread launcher([&] {
            events->send(OutputLine { OutputStream::Stderr, "no file\n" });
            // The launcher gave up without a termination: the task ends all the same.
            events->close_sending();
        });
        log_runtime_output(UniqueFd(), SidecarClock::now(), events);
        launcher.join();

        EXPECT_NE(shell_log().find("[app_lib][WARN] Runtime: no file\n\n"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(folder / "runtime-sidecar.log"));
    }

}
}

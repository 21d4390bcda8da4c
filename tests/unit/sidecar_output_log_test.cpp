/*
 * Tests how the output of the sidecar runtime is recorded: each event becomes a stamped entry in
 * the sidecar log and a record in the shell's own log. log_runtime_output takes events from a
 * channel and returns after a termination, or once the sending side is closed, so a test reads the
 * logs after it has returned or its thread has been joined. The events come from a real shell
 * script, from a thread that sends them by hand, or from the real runtime under a load of
 * requests. Stamps vary from run to run and are replaced by a fixed mark before entries are
 * compared.
 */
#include "lib/sidecar/sidecar_output_log.h"
#include "platform/os/environment.h"
#include "runtime/raw_client.h"
#include "support/captured_log.h"
#include "support/poll.h"
#include "support/sidecar_log_text.h"

#include <atomic>
#include <csignal>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace qm {
namespace {

    using namespace std::chrono_literals;

    // Shell log records go to a file of the test, not to standard output; the sidecar log sits beside it.
    class SidecarOutputLog : public testing::Test {
    protected:
        std::string shell_log() { return captured.text(); }
        std::string sidecar_log() { return test::read_file(folder / "runtime-sidecar.log"); }

        // Declared before folder, which is a reference into this object and is initialised from
        // it.
        test::CapturedLog captured;
        test::TempDir const& folder = captured.folder();
    };

    TEST(SidecarLogEntry, StampsSecondsWithOneDecimal)
    {
        struct Case {
            SidecarClock::duration elapsed;
            std::string_view expected;
        };
        // The stamp is rounded to the nearest tenth, not cut off: 49 ms gives 0.0 and 51 ms gives
        // 0.1. Seconds are never carried into minutes or hours, so 59.96 s becomes 60.0 and three
        // hours become 10800.0.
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
        // A code of 0 and a missing code must read differently, as must -1 and a missing code:
        // "none" is printed only for an empty optional.
        EXPECT_EQ(describe_termination({ .code = 0, .signal = std::nullopt }), "Termination { code: 0, signal: none }");
        EXPECT_EQ(describe_termination({ .code = std::nullopt, .signal = 9 }), "Termination { code: none, signal: 9 }");
        EXPECT_EQ(
            describe_termination({ .code = -1, .signal = std::nullopt }), "Termination { code: -1, signal: none }");
    }

    TEST_F(SidecarOutputLog, RecordsARealProgramsOutputByteForByte)
    {
        // An entry that is there beforehand shows that open_sidecar_log appends and does not
        // truncate.
        test::write_file(folder / "runtime-sidecar.log", "[+3.2s] [terminated] an earlier run\n");
        // The script covers the ways a line can end: a newline, a carriage return with a newline,
        // an empty line, a lone carriage return, and no terminator at all before the end of the
        // stream. The octal bytes 377 and 376 are not valid UTF-8; each becomes one replacement
        // character, EF BF BD, in the logs.
        auto spawned = spawn_child({
            .executable = "/bin/sh",
            .arguments = { "-c", R"(printf 'first\nsecond\r\n\nbad\377\376x\n'; printf 'warn\r' >&2; printf 'tail')" },
            .environment = environment_with({}),
        });
        ASSERT_TRUE(spawned) << spawned.error();
        // Runs on the test's own thread and returns after the termination, so both logs are
        // complete when they are read below.
        log_runtime_output(open_sidecar_log(folder / "runtime-sidecar.log"), SidecarClock::now(), spawned->events);

        std::string log = test::without_stamps(sidecar_log());
        // The two streams are read apart, so the stderr entry may fall anywhere before the termination.
        std::string stderr_entry = "[+T] [stderr] warn\n";
        auto at = log.find(stderr_entry);
        ASSERT_NE(at, std::string::npos) << log;
        log.erase(at, stderr_entry.size());
        // Each entry is one line: the line's own terminator gives way to the entry's.
        EXPECT_EQ(log,
            "[+T] [terminated] an earlier run\n"
            "[+T] [stdout] first\n"
            "[+T] [stdout] second\n"
            "[+T] [stdout] \n"
            "[+T] [stdout] bad\xEF\xBF\xBD\xEF\xBF\xBDx\n"
            "[+T] [stdout] tail\n"
            "[+T] [terminated] Termination { code: 0, signal: none }\n");

        std::string records = shell_log();
        // The bracket after a newline is the start of the next record, which proves that no blank
        // line slipped in between. The termination is the last record, so nothing can be asked to
        // follow it.
        for (std::string_view record : {
                 "[app_lib][INFO] Runtime: first\n[",
                 "[app_lib][INFO] Runtime: second\n[",
                 "[app_lib][INFO] Runtime: \n[",
                 "[app_lib][INFO] Runtime: bad\xEF\xBF\xBD\xEF\xBF\xBDx\n[",
                 "[app_lib][INFO] Runtime: tail\n[",
                 "[app_lib][WARN] Runtime: warn\n",
                 "[app_lib][INFO] Runtime terminated: Termination { code: 0, signal: none }\n",
             })
            EXPECT_NE(records.find(record), std::string::npos) << testing::PrintToString(std::string(record));
    }

    TEST_F(SidecarOutputLog, ErrorEntryAndNothingAfterTheTermination)
    {
        auto events = std::make_shared<ChildEvents>();
        // The events are sent from a second thread while the test's thread records them. The line
        // sent after the termination must show up nowhere, whether it arrives before or after the
        // recording stops.
        std::thread launcher([&] {
            events->send(OutputLine { OutputStream::Stdout, "up\n" });
            events->send(ChildError { "read(stdout): Input/output error (os error 5)" });
            events->send(ChildTermination { .code = std::nullopt, .signal = 9 });
            events->send(OutputLine { OutputStream::Stdout, "after the end\n" });
        });
        log_runtime_output(open_sidecar_log(folder / "runtime-sidecar.log"), SidecarClock::now(), events);
        launcher.join();

        EXPECT_EQ(test::without_stamps(sidecar_log()),
            "[+T] [stdout] up\n"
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
        // An empty descriptor means there is no file to write to, so the shell's log is the only
        // place left for the line.
        log_runtime_output(UniqueFd(), SidecarClock::now(), events);
        launcher.join();

        // Matching the end of the log also shows that no termination record is made up when the
        // channel closes without one.
        EXPECT_TRUE(shell_log().ends_with("[app_lib][WARN] Runtime: no file\n")) << shell_log();
        EXPECT_FALSE(std::filesystem::exists(folder / "runtime-sidecar.log"));
    }

    // Strangers' requests that the runtime serves, with paths of control characters, for ten intervals of its
    // request log (shortened here from a minute): the shell's own records from before them stay in its log, which
    // is begun anew when full, and the sidecar log, which is never, grows by little. The real runtime runs, its
    // output recorded by the task that the shell runs for it.
    TEST_F(SidecarOutputLog, StrangersRequestsNeitherTurnTheShellsLogOverNorGrowTheSidecarLog)
    {
        using Clock = std::chrono::steady_clock;
        // Ten intervals of 300 ms make about three seconds of load, during which the sidecar log
        // may grow by at most 20480 bytes.
        constexpr auto INTERVAL = 300ms;
        constexpr int INTERVALS = 10;
        constexpr std::size_t MAX_GROWTH = 20 * 1024;
        log::info("Shell started: a record from before the runtime");
        test::TempDir data;
        // Port 0 lets the system pick a free port, so the test has to learn the real one from the
        // runtime's "listening on" line.
        auto spawned = spawn_child({
            .executable = QM_RUNTIME_PROGRAM,
            .environment
            = environment_with({ { "QUILLMERE_DATA_DIR", data.path().string() }, { "QUILLMERE_RUNTIME_PORT", "0" },
                { "QUILLMERE_RUNTIME_LOG_INTERVAL_MS", std::to_string(INTERVAL.count()) } }),
        });
        ASSERT_TRUE(spawned) << spawned.error();
        // Recording lasts as long as the runtime does, so it needs its own thread while this one
        // sends requests.
        std::thread task([&] {
            log_runtime_output(open_sidecar_log(folder / "runtime-sidecar.log"), SidecarClock::now(), spawned->events);
        });
        std::smatch listening;
        std::string log;
        static std::regex const LISTENING(R"(listening on http://127\.0\.0\.1:(\d+)\n)");
        // The text is stored in log before the search because the matches point into that string.
        // The check is not fatal, since returning here would destroy a thread that is still
        // joinable and end the whole test program.
        EXPECT_TRUE(test::poll_until(Clock::now() + test::HANG_LIMIT,
            [&] { return std::regex_search(log = sidecar_log(), listening, LISTENING); }));
        if (listening.empty()) {
            ::kill(spawned->child.pid(), SIGTERM);
            // Ending the runtime first is what lets the recording finish, so this join does not
            // hang.
            task.join();
            FAIL() << log;
        }
        int const port = std::stoi(listening[1]);
        auto const before = sidecar_log().size();

        std::string path = "/projects/";
        // Two hundred escapes run from %01 to %1F and begin again: index 30 gives %1F and index 31
        // gives %01. At three characters each, they add 600 to the path.
        for (int index = 0; index < 200; ++index)
            path += fmt::format("%{:02X}", 1 + index % 31);
        auto const request = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", path, port);
        std::atomic<std::size_t> answered = 0;
        auto const until = Clock::now() + INTERVAL * INTERVALS;
        {
            // Leaving this scope joins the four threads, so the tally is final and no request is
            // under way when the runtime is told to end.
            std::vector<std::jthread> strangers;
            for (int stranger = 0; stranger < 4; ++stranger)
                strangers.emplace_back([&] {
                    while (Clock::now() < until) {
                        test::RawClient client(port);
                        client.send(request);
                        // A connection that yields no full header ends this stranger without
                        // counting, so the tally holds answered requests only.
                        if (!client.read_until("\r\n\r\n"))
                            return;
                        EXPECT_TRUE(client.received().starts_with("HTTP/1.1 404")) << client.received().substr(0, 80);
                        ++answered;
                    }
                });
        }
        ::kill(spawned->child.pid(), SIGTERM);
        task.join();

        // Only what was added after the start-up lines is measured and searched.
        auto const grown = sidecar_log().substr(before);
        RecordProperty("sidecar_log_growth_bytes", static_cast<int>(grown.size()));
        RecordProperty("requests", static_cast<int>(answered));
        EXPECT_LE(grown.size(), MAX_GROWTH) << answered << " requests";
        EXPECT_NE(shell_log().find("Shell started: a record from before the runtime\n"), std::string::npos)
            << "after " << answered << " requests";
        // Counted, all of them.
        static std::regex const SERVED(R"((\d+) served)");
        // The runtime reports requests as totals, not one by one, so two lines of "120 served" and
        // "95 served" would add up to 215. The sum reaches the tally only if the requests since
        // the last full interval are reported too.
        std::size_t counted = 0;
        for (std::sregex_iterator match(grown.begin(), grown.end(), SERVED), end; match != end; ++match)
            counted += std::stoul((*match)[1]);
        EXPECT_EQ(counted, answered.load());
        // Without this, a run in which nothing was answered would pass with 0 equal to 0.
        EXPECT_GT(answered, 0u);
    }

}
}

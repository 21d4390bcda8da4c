/*
 * Pins down the shape of a log line, the log file with its ceiling of 40000 bytes, and how records
 * reach that file through the logger and the log plugin. The file tests open SizeLimitedLogFile in
 * a fresh temporary folder and read the bytes back while it is still open, so a write must be
 * visible without a close. The later tests go through log::logger(), which the whole process
 * shares, so a file attached there has to be detached before its folder goes away.
 */
#include "common/fatal.h"
#include "lib/startup/logging.h"
#include "platform/headless/headless_shell.h"
#include "platform/log/log.h"
#include "platform/log/size_limited_log_file.h"
#include "support/quiet_log.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qm {
namespace {

    namespace fs = std::filesystem;
    using test::read_file;
    using test::TempDir;
    using test::write_file;

    TEST(LogLine, FormatsUtcDateTimeTargetAndLevel)
    {
        // The 999 milliseconds must be cut off, not rounded: 08:15:02.999 still prints as
        // 08:15:02.
        auto time = std::chrono::sys_days(std::chrono::year(2025) / 1 / 31) + std::chrono::hours(8)
            + std::chrono::minutes(15) + std::chrono::seconds(2) + std::chrono::milliseconds(999);
        EXPECT_EQ(log::format_line(time, log::Level::Error, "app_lib",
                      "Automatic update installation on exit failed: No update available"),
            "[2025-01-31][08:15:02][app_lib][ERROR] Automatic update installation on exit failed: No update "
            "available\n");
        // A bare sys_days is midnight, and day 3 must be padded to 03 so that every stamp has the
        // same width.
        EXPECT_EQ(
            log::format_line(std::chrono::sys_days(std::chrono::year(2026) / 12 / 3), log::Level::Warn, "GLib", "w"),
            "[2026-12-03][00:00:00][GLib][WARN] w\n");
    }

    TEST(LogFile, NameGetsTheLogExtension)
    {
        TempDir dir;
        struct Case {
            char const* configured;
            char const* file;
        };
        // The extension is replaced, not appended: "shell.txt" becomes "shell.log" and not
        // "shell.txt.log", while a name that already ends in .log stays as it is.
        Case const cases[] = { { "quillmere-desktop.log", "quillmere-desktop.log" }, { "quillmere", "quillmere.log" },
            { "shell.txt", "shell.log" } };
        for (auto const& c : cases)
            EXPECT_EQ(log::SizeLimitedLogFile::open(dir.path(), c.configured).value()->path(), dir / c.file)
                << c.configured;
    }

    TEST(LogFile, CreatesTheFolderWithItsParents)
    {
        TempDir dir;
        auto file = log::SizeLimitedLogFile::open(dir / "a" / "b", "x.log");
        // Stops here on failure, because the next line dereferences the file.
        ASSERT_TRUE(file) << file.error();
        (*file)->write("line\n");
        EXPECT_EQ(read_file(dir / "a" / "b" / "x.log"), "line\n");
    }

    TEST(LogFile, FolderThatCannotBeCreatedIsAnError)
    {
        TempDir dir;
        // A regular file in the place of a parent folder makes the creation fail for every user,
        // root included, which permission bits would not.
        write_file(dir / "blocker", "a file where the folder should be");
        auto file = log::SizeLimitedLogFile::open(dir / "blocker" / "logs", "x.log");
        ASSERT_FALSE(file);
        // The match stops before the error number, so the test does not depend on which one the
        // system reports.
        EXPECT_NE(file.error().find("(os error"), std::string::npos) << file.error();
    }

    TEST(LogFile, FileAtTheLimitIsBegunAnewAtOpen)
    {
        TempDir dir;
        // Exactly 40000 bytes already counts as full, so none of the old content survives in front
        // of the new record.
        write_file(dir / "x.log", std::string(40000, 'a'));
        auto file = log::SizeLimitedLogFile::open(dir.path(), "x.log").value();
        file->write("first\n");
        EXPECT_EQ(read_file(dir / "x.log"), "first\n");
    }

    TEST(LogFile, FileBelowTheLimitIsAppendedTo)
    {
        TempDir dir;
        // One byte below the limit is still open for appending, and the single byte written brings
        // the file to exactly 40000. A write may fill the file to the limit but not pass it.
        write_file(dir / "x.log", std::string(39999, 'a'));
        auto file = log::SizeLimitedLogFile::open(dir.path(), "x.log").value();
        file->write("b");
        EXPECT_EQ(fs::file_size(dir / "x.log"), 40000u);
    }

    TEST(LogFile, RecordThatWouldPassTheLimitStartsANewFile)
    {
        TempDir dir;
        write_file(dir / "x.log", std::string(39990, 'a'));
        auto file = log::SizeLimitedLogFile::open(dir.path(), "x.log").value();
        // With its newline the record is 20 bytes, and 39990 + 20 = 40010 would pass 40000. The
        // record is not split across the limit: the old content goes and the file holds the record
        // whole.
        std::string record(19, 'r');
        record += '\n';
        file->write(record);
        EXPECT_EQ(read_file(dir / "x.log"), record);
    }

    TEST(LogFile, RecordLongerThanTheLimitStandsAloneInAFreshFile)
    {
        TempDir dir;
        auto file = log::SizeLimitedLogFile::open(dir.path(), "x.log").value();
        file->write("before\n");
        // At 40010 bytes this record fits in no file, yet it is kept whole rather than cut. It
        // pushes out "before\n", and because the file is then past the limit, the next write
        // starts anew once more.
        std::string huge(40010, 'h');
        file->write(huge);
        EXPECT_EQ(read_file(dir / "x.log"), huge);
        file->write("after\n");
        EXPECT_EQ(read_file(dir / "x.log"), "after\n");
    }

    TEST(Logger, FullStandardOutputHoldsNoThread)
    {
        TempDir dir;
        log::logger().attach_file(log::SizeLimitedLogFile::open(dir.path(), "shell.log").value());
        // Standard output becomes a pipe that nobody reads, full to the brim.
        int pipe_ends[2];
        // Non-blocking mode lets the filling loop below end with an error once the pipe is full,
        // instead of hanging. The flag is cleared right after, so that a later write to the full
        // pipe really blocks, which is the condition under test.
        ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK), 0);
        std::string filler(65536, 'x');
        while (::write(pipe_ends[1], filler.data(), filler.size()) > 0) { }
        ::fcntl(pipe_ends[1], F_SETFL, 0);
        // Sends text that stdio still holds to the real standard output. Left in the buffer, it
        // would be flushed into the full pipe later and block there.
        std::fflush(stdout);
        int saved_stdout = ::dup(STDOUT_FILENO);
        ::dup2(pipe_ends[1], STDOUT_FILENO);

        // Logs on a thread of its own, so that a logger that blocks stalls that thread and not the
        // test. The explicit async policy matters: a deferred task would not run until someone
        // asked for its result, and wait_for would never report it ready.
        auto logged = std::async(std::launch::async, [] {
            for (int record = 0; record < 3; ++record)
                log::info("record {} while nobody reads", record);
        });
        // The outcome is only stored here, since an assertion that left the test now would skip
        // the restoring of standard output below.
        bool returned_while_full = logged.wait_for(std::chrono::seconds(20)) == std::future_status::ready;

        // Standard output comes back before anything reports, and the pipe is drained so that nothing stays stuck.
        ::dup2(saved_stdout, STDOUT_FILENO);
        ::close(saved_stdout);
        ::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
        // Runs until a read finds the pipe empty and the task has finished too. Each read makes
        // room for a writer that may be stuck, and without that the future's destructor would wait
        // for the task without end.
        while (::read(pipe_ends[0], filler.data(), filler.size()) > 0
            || logged.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) { }
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        // The logger outlives this test, while the folder that holds the file does not.
        log::logger().detach_file();

        EXPECT_TRUE(returned_while_full) << "logging waited for standard output";
        std::string written = read_file(dir / "shell.log");
        // Record 2 is the last of the three, so the file must have received the records to the end
        // although standard output was full.
        EXPECT_NE(written.find("[app_lib][INFO] record 2 while nobody reads\n"), std::string::npos) << written;
    }

    class LogService : public testing::Test {
    protected:
        // As a fixture member it is built before the test body runs and destroyed after the body's
        // locals, the shell and the folder among them.
        test::QuietLog quiet_log;
    };

    TEST_F(LogService, OpensTheFileWhenBuiltAndDropsDebugRecords)
    {
        TempDir dir;
        HeadlessShell shell;
        shell.add_plugin(log_plugin(dir / "logs"));
        // Adding the plugin must not touch the disk; the folder appears only once the shell
        // starts.
        EXPECT_FALSE(fs::exists(dir / "logs"));
        ASSERT_TRUE(shell.start([](RunEvent&) {}));

        log::info("kept {}", 1);
        // Debug lies below the level that the plugin lets through, so this record must not show up
        // in the file, while the Warn record with the same target must.
        log::logger().write(log::Level::Debug, "lib", "dropped");
        log::logger().write(log::Level::Warn, "lib", "kept too");
        std::string written = read_file(dir / "logs" / "quillmere-desktop.log");
        EXPECT_NE(written.find("[app_lib][INFO] kept 1\n"), std::string::npos) << written;
        EXPECT_NE(written.find("[lib][WARN] kept too\n"), std::string::npos) << written;
        EXPECT_EQ(written.find("dropped"), std::string::npos) << written;
    }

    // A start that fails once the log is open leaves its reason there too, not only on a terminal.
    TEST(LogServiceDeathTest, FatalStopAfterTheLogIsOpenIsLogged)
    {
        TempDir dir;
        // The statement runs in a child process, because fatal ends the process. The folder is
        // made outside it, so that the parent can read what a forked child left in the log. A
        // failed start exits without the expected message on standard error, and so cannot pass
        // for the fatal stop.
        EXPECT_EXIT(
            {
                test::QuietLog quiet_log;
                HeadlessShell shell;
                shell.add_plugin(log_plugin(dir / "logs"));
                if (!shell.start([](RunEvent&) {}))
                    std::_Exit(2);
                fatal("error while running setup hook: Unable to create /data/logs: Permission denied");
            },
            testing::ExitedWithCode(FATAL_EXIT_CODE), "^error while running setup hook: Unable to create /data/logs");
        std::string written = read_file(dir / "logs" / "quillmere-desktop.log");
        EXPECT_NE(written.find("[app_lib][ERROR] error while running setup hook: Unable to create /data/logs: "
                               "Permission denied\n"),
            std::string::npos)
            << written;
    }

    TEST_F(LogService, FileThatCannotBeOpenedFailsTheBuild)
    {
        TempDir dir;
        // The plugin is given this file's path as its folder, so opening the log must fail, and
        // start has to hand that back as an error instead of running without a log.
        write_file(dir / "blocker", "");
        HeadlessShell shell;
        shell.add_plugin(log_plugin(dir / "blocker"));
        auto started = shell.start([](RunEvent&) {});
        ASSERT_FALSE(started);
        EXPECT_TRUE(started.error().starts_with("Unable to open the log file: ")) << started.error();
    }

}
}

#include "lib/startup/logging.h"
#include "platform/headless/headless_shell.h"
#include "platform/log/log.h"
#include "platform/log/size_limited_log_file.h"
#include "support/quiet_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    namespace fs = std::filesystem;
    using test::read_file;
    using test::TempDir;
    using test::write_file;

    TEST(LogLine, FormatsUtcDateTimeTargetAndLevel)
    {
        auto time = std::chrono::sys_days(std::chrono::year(2025) / 1 / 31) + std::chrono::hours(8)
            + std::chrono::minutes(15) + std::chrono::seconds(2) + std::chrono::milliseconds(999);
        EXPECT_EQ(log::format_line(time, log::Level::Error, "app_lib",
                      "Automatic update installation on exit failed: No update available"),
            "[2025-01-31][08:15:02][app_lib][ERROR] Automatic update installation on exit failed: No update "
            "available\n");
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
        ASSERT_TRUE(file) << file.error();
        (*file)->write("line\n");
        EXPECT_EQ(read_file(dir / "a" / "b" / "x.log"), "line\n");
    }

    TEST(LogFile, FolderThatCannotBeCreatedIsAnError)
    {
        TempDir dir;
        write_file(dir / "blocker", "a file where the folder should be");
        auto file = log::SizeLimitedLogFile::open(dir / "blocker" / "logs", "x.log");
        ASSERT_FALSE(file);
        EXPECT_NE(file.error().find("(os error"), std::string::npos) << file.error();
    }

    TEST(LogFile, FileAtTheLimitIsBegunAnewAtOpen)
    {
        TempDir dir;
        write_file(dir / "x.log", std::string(40000, 'a'));
        auto file = log::SizeLimitedLogFile::open(dir.path(), "x.log").value();
        file->write("first\n");
        EXPECT_EQ(read_file(dir / "x.log"), "first\n");
    }

    TEST(LogFile, FileBelowTheLimitIsAppendedTo)
    {
        TempDir dir;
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
        std::string huge(40010, 'h');
        file->write(huge);
        EXPECT_EQ(read_file(dir / "x.log"), huge);
        file->write("after\n");
        EXPECT_EQ(read_file(dir / "x.log"), "after\n");
    }

    class LogService : public testing::Test {
    protected:
        test::QuietLog quiet_log;
    };

    TEST_F(LogService, OpensTheFileWhenBuiltAndDropsDebugRecords)
    {
        TempDir dir;
        HeadlessShell shell;
        shell.add_plugin(log_plugin(dir / "logs"));
        EXPECT_FALSE(fs::exists(dir / "logs"));
        ASSERT_TRUE(shell.start([](RunEvent&) {}));

        log::info("kept {}", 1);
        log::logger().write(log::Level::Debug, "lib", "dropped");
        log::logger().write(log::Level::Warn, "lib", "kept too");
        std::string written = read_file(dir / "logs" / "quillmere-desktop.log");
        EXPECT_NE(written.find("[app_lib][INFO] kept 1\n"), std::string::npos) << written;
        EXPECT_NE(written.find("[lib][WARN] kept too\n"), std::string::npos) << written;
        EXPECT_EQ(written.find("dropped"), std::string::npos) << written;
    }

    TEST_F(LogService, FileThatCannotBeOpenedFailsTheBuild)
    {
        TempDir dir;
        write_file(dir / "blocker", "");
        HeadlessShell shell;
        shell.add_plugin(log_plugin(dir / "blocker"));
        auto started = shell.start([](RunEvent&) {});
        ASSERT_FALSE(started);
        EXPECT_TRUE(started.error().starts_with("Unable to open the log file: ")) << started.error();
    }

}
}

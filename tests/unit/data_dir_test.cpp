/*
 * Checks how the data directory under the home folder is chosen, and the log folder derived from
 * it. Most tests lay out real files in a temporary home, call the function, then look at both the
 * returned path and the disk, since the choice can rename the older .orvendale folder to
 * .quillmere. The last tests reach the same choice through a made-up environment, where
 * USERPROFILE, HOME and QUILLMERE_LOG_DIR decide.
 */
#include "lib/startup/data_dir.h"
#include "lib/startup/logging.h"
#include "support/fake_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

    namespace fs = std::filesystem;
    using test::fake_environment;
    using test::TempDir;
    using test::write_file;

    class DataDir : public testing::Test {
    protected:
        // Both helpers only build a path; a test creates the folder itself when it needs one.
        fs::path new_dir() const { return home / ".quillmere"; }
        fs::path legacy_dir() const { return home / ".orvendale"; }

        TempDir home;
    };

    TEST_F(DataDir, NeitherDirectoryExists)
    {
        EXPECT_EQ(select_data_dir(home.path()), new_dir());
        // The path is an answer only; choosing it creates no folder.
        EXPECT_FALSE(fs::exists(new_dir()));
    }

    TEST_F(DataDir, OnlyLegacyIsMovedIntoPlace)
    {
        // This file is no user data marker, yet the folder still moves, because there is no new
        // folder to weigh against it.
        write_file(legacy_dir() / "notes.txt", "kept");
        EXPECT_EQ(select_data_dir(home.path()), new_dir());
        EXPECT_FALSE(fs::exists(legacy_dir()));
        EXPECT_EQ(test::read_file(new_dir() / "notes.txt"), "kept");
    }

    TEST_F(DataDir, NewHoldingOnlyLogsGivesWayToLegacyUserData)
    {
        write_file(new_dir() / "logs" / "quillmere-desktop.log", "old");
        write_file(legacy_dir() / "foundation.sqlite3", "db");
        EXPECT_EQ(select_data_dir(home.path()), new_dir());
        EXPECT_FALSE(fs::exists(legacy_dir()));
        EXPECT_TRUE(fs::exists(new_dir() / "foundation.sqlite3"));
        // The legacy folder takes the new place as a whole. The two are not merged, so the old
        // logs are gone.
        EXPECT_FALSE(fs::exists(new_dir() / "logs"));
    }

    TEST_F(DataDir, EmptyNewGivesWayToLegacyEnvFile)
    {
        fs::create_directories(new_dir());
        write_file(legacy_dir() / ".env", "KEY=1");
        EXPECT_EQ(select_data_dir(home.path()), new_dir());
        EXPECT_TRUE(fs::is_regular_file(new_dir() / ".env"));
        EXPECT_FALSE(fs::exists(legacy_dir()));
    }

    TEST_F(DataDir, LogsFileIsToleratedLikeTheFolder)
    {
        // The entry is matched by its name, so a plain file called logs doesn't keep the legacy
        // folder out.
        write_file(new_dir() / "logs", "a file named logs");
        write_file(legacy_dir() / "foundation.sqlite3", "db");
        EXPECT_EQ(select_data_dir(home.path()), new_dir());
        EXPECT_TRUE(fs::exists(new_dir() / "foundation.sqlite3"));
    }

    TEST_F(DataDir, NothingMovesWhenEitherSideSaysNo)
    {
        struct Case {
            char const* name;
            std::vector<char const*> new_files;
            std::vector<char const*> legacy_files;
        };
        // Each row blocks the move for one reason. The Logs row needs a file system that tells
        // case apart; elsewhere both files would land in one logs folder.
        Case const cases[] = {
            { "legacy without user data", { "logs/a.log" }, { "other.txt" } },
            { "new holds user data", { "logs/a.log", "foundation.sqlite3" }, { "foundation.sqlite3" } },
            { "new holds an entry that differs in case", { "logs/a.log", "Logs/b.log" }, { "foundation.sqlite3" } },
            { ".env in legacy is a folder", { "logs/a.log" }, { ".env/inner" } },
        };
        for (auto const& c : cases) {
            TempDir case_home;
            for (auto* file : c.new_files)
                write_file(case_home / ".quillmere" / file, "x");
            for (auto* file : c.legacy_files)
                write_file(case_home / ".orvendale" / file, "x");
            EXPECT_EQ(select_data_dir(case_home.path()), case_home / ".quillmere") << c.name;
            EXPECT_TRUE(fs::exists(case_home / ".quillmere" / c.new_files.front())) << c.name;
            EXPECT_TRUE(fs::exists(case_home / ".orvendale" / c.legacy_files.front())) << c.name;
        }
    }

    TEST_F(DataDir, UserDataMarkersMustBeRegularFiles)
    {
        EXPECT_FALSE(dir_has_user_data(home.path()));
        fs::create_directories(home / "foundation.sqlite3");
        EXPECT_FALSE(dir_has_user_data(home.path()));
        // An empty file is enough: being a regular file counts, not its size.
        write_file(home / ".env", "");
        EXPECT_TRUE(dir_has_user_data(home.path()));
    }

    // A rename needs write access to the home folder; root has it regardless of the
    // mode, so the check runs in a child that gives up root.
    TEST_F(DataDir, FailedRenameReturnsLegacyAndMovesNothing)
    {
        // Written before the mode drops to 0555, which takes away the write access that a rename
        // inside the home folder needs.
        write_file(legacy_dir() / "foundation.sqlite3", "db");
        ::chmod(home.path().c_str(), 0555);
        // The group is given up before the user, because after setuid() the process may no longer
        // change its group. Exit code 2 means root could not be dropped, 1 a wrong result or a
        // moved folder. The parent keeps its own rights.
        EXPECT_EXIT(
            {
                if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                    ::_exit(2);
                ::_exit(
                    select_data_dir(home.path()) == legacy_dir() && fs::exists(legacy_dir()) && !fs::exists(new_dir())
                        ? 0
                        : 1);
            },
            testing::ExitedWithCode(0), "");
        ::chmod(home.path().c_str(), 0755);
        EXPECT_TRUE(fs::exists(legacy_dir() / "foundation.sqlite3"));
    }

    TEST(ResolveDataDir, PrefersUserProfileAndNeedsAHome)
    {
        TempDir profile;
        TempDir home;
        // Both variables are set to different folders, so the result shows which one wins.
        EXPECT_EQ(resolve_data_dir(fake_environment({ { "USERPROFILE", profile.path() }, { "HOME", home.path() } })),
            profile / ".quillmere");
        EXPECT_EQ(resolve_data_dir(fake_environment({ { "HOME", home.path() } })), home / ".quillmere");
        EXPECT_EQ(resolve_data_dir(fake_environment({})).error(), "Unable to resolve the user home directory");
    }

    TEST(ResolveLogDir, OverrideOrTheDataDirectorysLogs)
    {
        TempDir profile;
        TempDir home;
        struct Case {
            char const* name;
            std::map<std::string, std::string> environment;
            std::optional<fs::path> log_dir;
        };
        // Blankness decides only whether the override is used; its text is then kept as it is, so
        // the blanks around /var/tmp/q survive. That row has no home either, so an override works
        // without one. The byte 0xff cannot occur in UTF-8, so its row falls back to the home
        // folder.
        Case const cases[] = {
            { "override", { { "QUILLMERE_LOG_DIR", "/var/tmp/q" }, { "HOME", home.path() } }, fs::path("/var/tmp/q") },
            { "override kept with its blanks", { { "QUILLMERE_LOG_DIR", " /var/tmp/q " } }, fs::path(" /var/tmp/q ") },
            { "blank override ignored", { { "QUILLMERE_LOG_DIR", "   " }, { "HOME", home.path() } },
                home / ".quillmere" / "logs" },
            { "Unicode blank override ignored",
                { { "QUILLMERE_LOG_DIR", "\u00A0\u3000\u2003" }, { "HOME", home.path() } },
                home / ".quillmere" / "logs" },
            { "non-UTF-8 override ignored", { { "QUILLMERE_LOG_DIR", "/tmp/\xff" }, { "HOME", home.path() } },
                home / ".quillmere" / "logs" },
            { "USERPROFILE before HOME", { { "USERPROFILE", profile.path() }, { "HOME", home.path() } },
                profile / ".quillmere" / "logs" },
            { "HOME alone", { { "HOME", home.path() } }, home / ".quillmere" / "logs" },
            { "neither", {}, std::nullopt },
        };
        for (auto const& c : cases)
            EXPECT_EQ(resolve_log_dir(fake_environment(c.environment)), c.log_dir) << c.name;
    }

    TEST(ResolveLogDir, MigratesBeforeTheLogFolderExists)
    {
        TempDir home;
        write_file(home / ".orvendale" / "foundation.sqlite3", "db");
        // Asking for the log folder alone runs the directory choice, so the rename is done before
        // a caller can create logs in the new place.
        EXPECT_EQ(resolve_log_dir(fake_environment({ { "HOME", home.path() } })), home / ".quillmere" / "logs");
        EXPECT_TRUE(fs::exists(home / ".quillmere" / "foundation.sqlite3"));
    }

}
}

// A file is opened as it was checked: names that turn into links between the check and the open, and
// other names of the data folder's files, never lead to the data folder. Run once as the system is,
// and once where openat2 (or inotify) is missing (a filter refuses it), so that what stands in for it
// is held to the same.

#include "common/result.h"
#include "files/project_paths.h"
#include "support/temp_dir.h"

#include <cstddef>
#include <fcntl.h>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm {
namespace {

    constexpr std::string_view SECRET = "secret-value-1234";

    struct LinkCase {
        std::string what;
        /// The project path that is checked.
        std::string path;
        /// What changes between the check and the open.
        std::function<void(fs::path const& project, fs::path const& data)> change;
        /// The text read, or nothing when the open must be refused.
        std::optional<std::string> read;
    };

    std::vector<LinkCase> link_cases()
    {
        return {
            { "a link turned to the secrets after its check", "flip",
                [](fs::path const& project, fs::path const& data) {
                    fs::remove(project / "flip");
                    fs::create_symlink(data / "secrets.json", project / "flip");
                },
                "page" },
            { "the checked file replaced by a link to the secrets", "page.txt",
                [](fs::path const& project, fs::path const& data) {
                    fs::remove(project / "page.txt");
                    fs::create_symlink(data / "secrets.json", project / "page.txt");
                },
                std::nullopt },
            { "the checked file replaced by a link out of the project", "page.txt",
                [](fs::path const& project, fs::path const&) {
                    fs::remove(project / "page.txt");
                    fs::create_symlink(project.parent_path() / "outside.txt", project / "page.txt");
                },
                std::nullopt },
            { "a folder on the checked path replaced by a link", "sub/secrets.json",
                [](fs::path const& project, fs::path const& data) {
                    fs::rename(project / "sub", project / "sub-before");
                    fs::create_directory_symlink(data, project / "sub");
                },
                std::nullopt },
            { "another name of the secrets", "hard.json", [](fs::path const&, fs::path const&) {}, std::nullopt },
            { "another name of the database", "hard.sqlite3", [](fs::path const&, fs::path const&) {}, std::nullopt },
            { "a FIFO, which no writer opens", "pipe.html", [](fs::path const&, fs::path const&) {}, std::nullopt },
            { "a plain file", "page.txt", [](fs::path const&, fs::path const&) {}, "page" },
        };
    }

    // Runs every case in a fresh folder: each that went wrong, described, or nothing.
    std::string link_case_failures()
    {
        std::string failures;
        auto failed = [&](std::string const& what) { failures += (failures.empty() ? "" : "; ") + what; };
        for (auto const& row : link_cases()) {
            test::TempDir folder;
            auto project = folder / "project";
            auto data = folder / "data";
            test::write_file(data / "secrets.json", SECRET);
            test::write_file(data / "foundation.sqlite3", std::string("SQLite format 3 ") + std::string(SECRET));
            test::write_file(project / "page.txt", "page");
            test::write_file(folder / "outside.txt", SECRET);
            test::write_file(project / "sub" / "secrets.json", "page");
            fs::create_symlink("page.txt", project / "flip");
            fs::create_hard_link(data / "secrets.json", project / "hard.json");
            fs::create_hard_link(data / "foundation.sqlite3", project / "hard.sqlite3");
            ::mkfifo((project / "pipe.html").c_str(), 0600);
            DataFolderFence fence(data);

            auto resolved = resolve_project_path(project, row.path, AbsolutePaths::Refused, fence);
            if (!resolved) {
                failed(row.what + ": the check refused it: " + resolved.error().text());
                continue;
            }
            row.change(project, data);
            auto file = open_project_file(*resolved, fence);
            if (!file) {
                if (row.read)
                    failed(row.what + ": refused: " + file.error().text());
                else if (file.error().status != 403 && file.error().status != 404)
                    failed(fmt::format("{}: refused with {}", row.what, file.error().status));
                continue;
            }
            auto bytes = read_opened_file(*file, 0, 4096);
            if (!bytes)
                failed(row.what + ": " + bytes.error());
            else if (bytes->find(SECRET) != std::string::npos)
                failed(row.what + ": read the secret");
            else if (bytes != row.read)
                failed(row.what + ": read \"" + *bytes + "\"");
        }
        return failures;
    }

    // From here on this process has no `call` (openat2, inotify), as on systems older than it or
    // where a filter refuses it.
    bool refuse_system_call(long call)
    {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
            && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    }

    bool refuse_openat2()
    {
        if (!refuse_system_call(SYS_openat2))
            return false;
        open_how how { .flags = O_RDONLY, .mode = 0, .resolve = 0 };
        return ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how) < 0 && errno == ENOSYS;
    }

    bool refuse_inotify() { return refuse_system_call(SYS_inotify_init1) && ::inotify_init1(0) < 0; }

    // What `outcome` answers in a child process: the system's own, or with `refuse` taken first.
    std::string outcome_in_child(std::function<bool()> const& refuse, std::function<std::string()> const& outcome)
    {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0)
            return "no pipe";
        pid_t child = ::fork();
        if (child < 0)
            return "no child";
        if (child == 0) {
            ::close(pipe_ends[0]);
            std::string text;
            try {
                text = refuse() ? outcome() : "the system call could not be taken away";
            } catch (std::exception const& failure) {
                text = failure.what();
            }
            [[maybe_unused]] auto written = ::write(pipe_ends[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipe_ends[1]);
        std::string text;
        char buffer[512];
        for (ssize_t count; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(count));
        ::close(pipe_ends[0]);
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            text += " (the child failed)";
        return text;
    }

    TEST(OpenedFiles, AreTheFilesThatWereCheckedAndNoneOfTheDataFolder) { EXPECT_EQ(link_case_failures(), ""); }

    TEST(OpenedFiles, AreTheFilesThatWereCheckedWhereTheSystemHasNoOpenat2)
    {
        EXPECT_EQ(outcome_in_child(refuse_openat2, link_case_failures), "");
    }

    // Another name, in a project, of a file that came into the data folder after the data folder was
    // first read (or left it): how it came decides nothing.
    struct ArrivalCase {
        std::string what;
        /// Changes the data folder; answers the file whose other name the project gets.
        std::function<fs::path(fs::path const& data, fs::path const& outside)> change;
        bool refused;
    };

    std::vector<ArrivalCase> arrival_cases()
    {
        return {
            { "written in place",
                [](fs::path const& data, fs::path const&) {
                    test::write_file(data / "attachments" / "new", SECRET);
                    return data / "attachments" / "new";
                },
                true },
            { "renamed over the secrets, as a save replaces them",
                [](fs::path const& data, fs::path const&) {
                    test::write_file(data / "tmp" / "next", SECRET);
                    fs::rename(data / "tmp" / "next", data / "secrets.json");
                    return data / "secrets.json";
                },
                true },
            { "moved in from outside",
                [](fs::path const& data, fs::path const& outside) {
                    test::write_file(outside / "moved", SECRET);
                    fs::rename(outside / "moved", data / "attachments" / "moved");
                    return data / "attachments" / "moved";
                },
                true },
            { "in folders made since",
                [](fs::path const& data, fs::path const&) {
                    test::write_file(data / "a" / "b" / "c" / "d", SECRET);
                    return data / "a" / "b" / "c" / "d";
                },
                true },
            { "in a folder moved in whole",
                [](fs::path const& data, fs::path const& outside) {
                    test::write_file(outside / "pack" / "deep" / "file", SECRET);
                    fs::rename(outside / "pack", data / "skills" / "pack");
                    return data / "skills" / "pack" / "deep" / "file";
                },
                true },
            { "in a folder moved within the data folder",
                [](fs::path const& data, fs::path const&) {
                    fs::rename(data / "skills" / "kept", data / "agents");
                    return data / "agents" / "SKILL.md";
                },
                true },
            { "its data folder name removed",
                [](fs::path const& data, fs::path const& outside) {
                    fs::create_hard_link(data / "attachments" / "old", outside / "old");
                    fs::remove(data / "attachments" / "old");
                    return outside / "old";
                },
                false },
            { "its folder moved out of the data folder",
                [](fs::path const& data, fs::path const& outside) {
                    fs::rename(data / "skills" / "kept", outside / "kept");
                    return outside / "kept" / "SKILL.md";
                },
                false },
        };
    }

    std::string arrival_case_failures()
    {
        std::string failures;
        for (auto const& row : arrival_cases()) {
            test::TempDir folder;
            auto data = folder / "data";
            auto project = folder / "project";
            auto outside = folder / "outside";
            test::write_file(data / "secrets.json", SECRET);
            test::write_file(data / "attachments" / "old", SECRET);
            test::write_file(data / "skills" / "kept" / "SKILL.md", SECRET);
            fs::create_directories(data / "tmp");
            test::write_file(outside / "store.txt", "page");
            fs::create_directories(project);
            fs::create_hard_link(outside / "store.txt", project / "store.txt");
            DataFolderFence fence(data);
            auto check = [&](std::string const& name) -> Reply<void> {
                auto file = QM_TRY(open_file_beneath(project, name));
                return fence.check_opened(file);
            };
            // The data folder is read here, before it changes.
            if (auto first = check("store.txt"); !first)
                failures += row.what + ": a file outside the data folder was refused; ";
            auto file = row.change(data, outside);
            fs::create_hard_link(file, project / "linked");
            auto checked = check("linked");
            if (checked && row.refused)
                failures += row.what + ": served; ";
            if (!checked && !row.refused)
                failures += row.what + ": refused: " + checked.error().text() + "; ";
        }
        return failures;
    }

    TEST(OpenedFiles, AFileThatCameIntoTheDataFolderLaterIsKnownUnderAnotherName)
    {
        EXPECT_EQ(arrival_case_failures(), "");
    }

    TEST(OpenedFiles, AFileThatCameIntoTheDataFolderLaterIsKnownWhereTheSystemWatchesNoFolder)
    {
        EXPECT_EQ(outcome_in_child(refuse_inotify, arrival_case_failures), "");
    }

    // A package manager's store links its files into projects, so that every previewed asset has two
    // names: telling that none is the data folder's costs as much with a full data folder as with an
    // empty one.
    TEST(OpenedFiles, TellingAnotherNameOfADataFolderFileCostsTheSameWhateverTheFolderHolds)
    {
        auto cost = [](std::size_t attachments) -> std::uint64_t {
            test::TempDir folder;
            auto data = folder / "data";
            auto project = folder / "project";
            test::write_file(data / "secrets.json", SECRET);
            fs::create_directories(data / "tmp");
            fs::create_directories(data / "attachments");
            for (std::size_t index = 0; index < attachments; ++index)
                test::write_file(data / "attachments" / fmt::format("{:08}", index), "");
            test::write_file(folder / "store" / "lib.js", "page");
            fs::create_directories(project);
            fs::create_hard_link(folder / "store" / "lib.js", project / "lib.js");
            fs::create_hard_link(data / "secrets.json", project / "settings.json");
            DataFolderFence fence(data);
            auto served = [&](std::string const& name) {
                auto file = open_file_beneath(project, name);
                return file && fence.check_opened(*file);
            };
            EXPECT_TRUE(served("lib.js"));
            auto before = fence.entries_read();
            for (int round = 0; round < 20; ++round) {
                // Meanwhile the runtime keeps an upload, as it does: written aside, then moved in place.
                test::write_file(data / "tmp" / "upload", "bytes");
                fs::rename(data / "tmp" / "upload", data / "attachments" / fmt::format("upload-{}", round));
                EXPECT_TRUE(served("lib.js")) << round;
                EXPECT_FALSE(served("settings.json")) << round;
            }
            return fence.entries_read() - before;
        };
        auto empty = cost(0);
        auto full = cost(2000);
        EXPECT_GT(empty, 0u) << "the uploads meanwhile were read";
        EXPECT_LE(full, 2 * empty) << "entries read for 40 checks: " << full << " with 2000 files, " << empty
                                   << " with none";
    }

}
}

// A file is opened as it was checked: names that turn into links between the check and the open, and
// other names of the data folder's files, never lead to the data folder. Run once as the system is,
// and once where openat2 (or inotify) is missing (a filter refuses it), so that what stands in for it
// is held to the same.

#include "common/result.h"
#include "files/project_paths.h"
#include "runtime/refused_system_calls.h"
#include "support/temp_dir.h"

#include <cstddef>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qm {
namespace {

    // Marks text that must not come out through a project. link_case_failures searches the bytes
    // it read for it, so that a leak is reported as a leak and not as merely wrong text.
    constexpr std::string_view SECRET = "secret-value-1234";

    // link_case_failures resolves path, calls change and then opens what was resolved, so change
    // acts in the very gap that a racing process would use.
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
                    // The check has already followed flip to page.txt and the open gets that
                    // resolved path, so turning the link afterwards must change nothing: the row
                    // still expects "page".
                    fs::remove(project / "flip");
                    fs::create_symlink(data / ".env", project / "flip");
                },
                "page" },
            { "the checked file replaced by a link to the secrets", "page.txt",
                [](fs::path const& project, fs::path const& data) {
                    // create_symlink fails on a name that is taken, so the file goes first. Here
                    // the resolved path itself becomes the link, and an open that followed it
                    // would reach the secrets.
                    fs::remove(project / "page.txt");
                    fs::create_symlink(data / ".env", project / "page.txt");
                },
                std::nullopt },
            { "the checked file replaced by a link out of the project", "page.txt",
                [](fs::path const& project, fs::path const&) {
                    fs::remove(project / "page.txt");
                    // outside.txt lies beside both folders, so no data folder file is involved and
                    // the refusal has to come from leaving the project.
                    fs::create_symlink(project.parent_path() / "outside.txt", project / "page.txt");
                },
                std::nullopt },
            { "a folder on the checked path replaced by a link", "sub/.env",
                [](fs::path const& project, fs::path const& data) {
                    // The data folder has a .env too, so after the swap sub/.env names the secrets
                    // while its last part is still a plain file. Refusing a link only at the end
                    // of the path would miss this.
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
        // Joins with "; " from the second failure on, so an empty string means that every case
        // held. A string also lets the same function run in a child process and hand its outcome
        // back.
        auto failed = [&](std::string const& what) { failures += (failures.empty() ? "" : "; ") + what; };
        for (auto const& row : link_cases()) {
            test::TempDir folder;
            auto project = folder / "project";
            auto data = folder / "data";
            test::write_file(data / ".env", SECRET);
            test::write_file(data / "foundation.sqlite3", std::string("SQLite format 3 ") + std::string(SECRET));
            test::write_file(project / "page.txt", "page");
            test::write_file(folder / "outside.txt", SECRET);
            test::write_file(project / "sub" / ".env", "page");
            fs::create_symlink("page.txt", project / "flip");
            // A hard link is the same file under a second name, so its path shows nothing wrong
            // and only the file's identity gives it away. Both folders share one temporary folder
            // because hard links cannot cross file systems.
            fs::create_hard_link(data / ".env", project / "hard.json");
            fs::create_hard_link(data / "foundation.sqlite3", project / "hard.sqlite3");
            ::mkfifo((project / "pipe.html").c_str(), 0600);
            DataFolderFence fence(data);

            // Each row must pass this check, the hard links and the FIFO included; a refusal here
            // counts as a failure, so that the refusals expected below are the open's own.
            auto resolved = resolve_project_path(project, row.path, AbsolutePaths::Refused, fence);
            if (!resolved) {
                failed(row.what + ": the check refused it: " + resolved.error().text());
                continue;
            }
            row.change(project, data);
            // A plain blocking open of the FIFO for reading would wait for a writer that never
            // comes, and the test would hang here instead of failing.
            auto file = open_project_file(*resolved, fence);
            if (!file) {
                // A refusal is right only for a row without text, and then only with 403 or 404; a
                // status of 500 would be reported as "refused with 500".
                if (row.read)
                    failed(row.what + ": refused: " + file.error().text());
                else if (file.error().status != 403 && file.error().status != 404)
                    failed(fmt::format("{}: refused with {}", row.what, file.error().status));
                continue;
            }
            // The secret is looked for before the comparison so that a leak gets its own message.
            // A row without text differs from whatever was read, so opening a file that should be
            // refused fails even when its text is harmless.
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

    TEST(OpenedFiles, AreTheFilesThatWereCheckedAndNoneOfTheDataFolder) { EXPECT_EQ(link_case_failures(), ""); }

    TEST(OpenedFiles, AreTheFilesThatWereCheckedWhereTheSystemHasNoOpenat2)
    {
        // A system call filter cannot be taken off a process again, so it is set in a child and
        // the other tests keep openat2.
        EXPECT_EQ(test::outcome_in_child(test::refuse_openat2, link_case_failures), "");
    }

    // Another name, in a project, of a file that came into the data folder after the data folder was
    // first read (or left it): how it came decides nothing.
    struct ArrivalCase {
        std::string what;
        /// Changes the data folder; answers the file whose other name the project gets.
        std::function<fs::path(fs::path const& data, fs::path const& outside)> change;
        // True when the file still has a name below the data folder once change is done. The two
        // false rows end with no such name, and refusing them would withhold a file that is no
        // longer the data folder's.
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
                    // The name .env stays but now leads to another file, so an identity remembered
                    // from the first read would no longer match it.
                    fs::rename(data / "tmp" / "next", data / ".env");
                    return data / ".env";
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
                    // An inotify watch covers one folder and not those below it, so d may already
                    // be there before anything could watch c.
                    test::write_file(data / "a" / "b" / "c" / "d", SECRET);
                    return data / "a" / "b" / "c" / "d";
                },
                true },
            { "in a folder moved in whole",
                [](fs::path const& data, fs::path const& outside) {
                    test::write_file(outside / "pack" / "deep" / "file", SECRET);
                    // The rename concerns pack alone; nothing is reported for deep/file, which has
                    // to be found by looking into the folder that arrived.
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
                    // The outside name is made first, since removing the only name would delete
                    // the file.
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
            test::write_file(data / ".env", SECRET);
            test::write_file(data / "attachments" / "old", SECRET);
            test::write_file(data / "skills" / "kept" / "SKILL.md", SECRET);
            fs::create_directories(data / "tmp");
            test::write_file(outside / "store.txt", "page");
            fs::create_directories(project);
            // The second name gives the first check a reason to look into the data folder, since a
            // link count above one leaves open where the other name is.
            fs::create_hard_link(outside / "store.txt", project / "store.txt");
            // One fence serves the check before the change and the one after it. A new fence for
            // the second check would read the changed folder afresh and prove nothing about
            // keeping up.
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
        // Without inotify no change is reported, and the same rows must still come out the same.
        EXPECT_EQ(test::outcome_in_child(test::refuse_inotify, arrival_case_failures), "");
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
            test::write_file(data / ".env", SECRET);
            fs::create_directories(data / "tmp");
            fs::create_directories(data / "attachments");
            for (std::size_t index = 0; index < attachments; ++index)
                test::write_file(data / "attachments" / fmt::format("{:08}", index), "");
            test::write_file(folder / "store" / "lib.js", "page");
            fs::create_directories(project);
            fs::create_hard_link(folder / "store" / "lib.js", project / "lib.js");
            fs::create_hard_link(data / ".env", project / "settings.json");
            DataFolderFence fence(data);
            auto served = [&](std::string const& name) {
                auto file = open_file_beneath(project, name);
                return file && fence.check_opened(*file);
            };
            EXPECT_TRUE(served("lib.js"));
            // The first check may read the whole folder, 2000 attachments in the full case.
            // Counting starts after it, so that only what the later checks add is compared.
            auto before = fence.entries_read();
            for (int round = 0; round < 20; ++round) {
                // Meanwhile the runtime keeps an upload, as it does: written aside, then moved in place.
                test::write_file(data / "tmp" / "upload", "bytes");
                // Each upload changes tmp and attachments, so the first reading alone no longer
                // answers. Reading attachments whole in each round would count 1 + 2 + ... + 20 =
                // 210 entries from an empty start but 40210 from 2000 files, far beyond the factor
                // of two allowed below.
                fs::rename(data / "tmp" / "upload", data / "attachments" / fmt::format("upload-{}", round));
                EXPECT_TRUE(served("lib.js")) << round;
                EXPECT_FALSE(served("settings.json")) << round;
            }
            return fence.entries_read() - before;
        };
        auto empty = cost(0);
        auto full = cost(2000);
        // Had nothing been counted, the bound below would compare 0 with 0 and hold without
        // proving anything.
        EXPECT_GT(empty, 0u) << "the uploads meanwhile were read";
        EXPECT_LE(full, 2 * empty) << "entries read for 40 checks: " << full << " with 2000 files, " << empty
                                   << " with none";
    }

}
}

// A file is opened as it was checked: names that turn into links between the check and the open, and
// other names of the data folder's files, never lead to the data folder. Run once as the system is,
// and once where openat2 is missing (a filter refuses it), so the walk that stands in for it is held
// to the same.

#include "files/project_paths.h"
#include "runtime/without_openat2.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
                    fs::create_symlink(data / ".env", project / "flip");
                },
                "page" },
            { "the checked file replaced by a link to the secrets", "page.txt",
                [](fs::path const& project, fs::path const& data) {
                    fs::remove(project / "page.txt");
                    fs::create_symlink(data / ".env", project / "page.txt");
                },
                std::nullopt },
            { "the checked file replaced by a link out of the project", "page.txt",
                [](fs::path const& project, fs::path const&) {
                    fs::remove(project / "page.txt");
                    fs::create_symlink(project.parent_path() / "outside.txt", project / "page.txt");
                },
                std::nullopt },
            { "a folder on the checked path replaced by a link", "sub/.env",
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
            test::write_file(data / ".env", SECRET);
            test::write_file(data / "foundation.sqlite3", std::string("SQLite format 3 ") + std::string(SECRET));
            test::write_file(project / "page.txt", "page");
            test::write_file(folder / "outside.txt", SECRET);
            test::write_file(project / "sub" / ".env", "page");
            fs::create_symlink("page.txt", project / "flip");
            fs::create_hard_link(data / ".env", project / "hard.json");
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

    TEST(OpenedFiles, AreTheFilesThatWereCheckedAndNoneOfTheDataFolder) { EXPECT_EQ(link_case_failures(), ""); }

    TEST(OpenedFiles, AreTheFilesThatWereCheckedWhereTheSystemHasNoOpenat2)
    {
        EXPECT_EQ(test::failures_without_openat2(link_case_failures), "");
    }

}
}

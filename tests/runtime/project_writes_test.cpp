// Writes, renames and deletions change names through the folder that was checked: a folder on the
// way that turns into a link to the data folder after the check, or after the folder was opened,
// steers nothing there. Run once as the system is, and once where openat2 is missing.

#include "files/project_writes.h"
#include "runtime/refused_system_calls.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace qm {
namespace {

    constexpr std::string_view DATA_SECRET = "secret-value-1234";

    // Both the project's "sub" and the data folder hold a secret.txt with different content, so
    // "sub/secret.txt" names an existing file whichever folder "sub" leads to. A change that went
    // astray would therefore succeed and show up, not fail on a missing name.
    struct Folders {
        Folders()
        {
            test::write_file(data / "secret.txt", DATA_SECRET);
            fs::create_directories(data / "tmp" / "saves");
            test::write_file(project / "sub" / "secret.txt", "the project's own");
            test::write_file(project / "sub" / "page.txt", "page");
            fs::create_directory_symlink(data, link);
        }

        // Another program exchanges the project's folder "sub" with the link to the data folder.
        void exchange() const
        {
            // The swap is one step and needs both names to exist. Afterwards project/sub is the
            // link to the data folder, and folder/link is the real folder that used to be "sub",
            // which is why the cases look for made changes under f.link.
            if (::renameat2(AT_FDCWD, (project / "sub").c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0)
                throw std::runtime_error("renameat2 failed");
        }

        // Only the check. Opening the place is left to the caller, so that a case can change the
        // folders between the two.
        Reply<ProjectPath> resolved(std::string const& path) const
        {
            return resolve_project_path(project, path, AbsolutePaths::Refused, fence);
        }

        Reply<void> write(EntryPlace const& place, std::string_view bytes, Replacing replacing) const
        {
            return write_project_file(place, bytes, replacing, data, fence);
        }

        // Members are initialised in this order, and the order matters: the paths are built from
        // the temporary folder, and the fence comes last because it needs the finished data path.
        test::TempDir folder;
        fs::path project = folder / "project";
        fs::path data = folder / "data";
        fs::path link = folder / "link";
        DataFolderFence fence { made(data) };

    private:
        // Creates the folder inside the fence's initialiser, since the constructor's body, which
        // fills the folders, runs only after the fence has been built.
        static fs::path const& made(fs::path const& folder)
        {
            fs::create_directories(folder);
            return folder;
        }
    };

    // Every name of the data folder but its temporaries, with each file's content.
    std::map<std::string, std::string> snapshot(fs::path const& data)
    {
        std::map<std::string, std::string> entries;
        for (auto it = fs::recursive_directory_iterator(data); it != fs::recursive_directory_iterator(); ++it) {
            auto relative = it->path().lexically_relative(data).string();
            // The entry "tmp" itself is still recorded, but nothing below it, so "tmp/saves" never
            // appears. Only the top-level name matches; a "sub/tmp" would be walked. The call has
            // to come before the iterator's next step to have an effect.
            if (relative == "tmp")
                it.disable_recursion_pending();
            // Folders are stored with empty content, so a new, missing or renamed folder still
            // changes the map through its key.
            entries[relative] = it->is_regular_file() ? test::read_file(it->path()) : "";
        }
        return entries;
    }

    // One row of the table. The condition in "made" is asked only when the change was expected and
    // reported as made; for a refusal the status and the untouched data folder are the whole test.
    struct WriteCase {
        std::string what;
        /// Checks, opens and changes, with the other program's change somewhere in between.
        std::function<Reply<void>(Folders const&)> act;
        /// The status of the refusal, or 0 when the change is made (where the folder is now).
        int status;
        /// What must hold after a change that was made.
        std::function<bool(Folders const&)> made = [](Folders const&) { return true; };
    };

    std::vector<WriteCase> write_cases()
    {
        return {
            { "a save whose folder turned into a link after the check",
                [](Folders const& f) -> Reply<void> {
                    auto path = QM_TRY(f.resolved("sub/secret.txt"));
                    f.exchange();
                    // By now "sub" leads to the data folder, where a secret.txt exists too. The
                    // path that passed the check must not be enough to get there: 403.
                    auto place = QM_TRY(file_place(path, f.fence, MissingFolders::Refused));
                    return f.write(place, "saved", Replacing::Allowed);
                },
                403 },
            { "a save whose folder turned into a link once it was open",
                [](Folders const& f) -> Reply<void> {
                    auto place
                        = QM_TRY(file_place(QM_TRY(f.resolved("sub/secret.txt")), f.fence, MissingFolders::Refused));
                    // The place was taken before the exchange, so the write must land in the
                    // folder that was open, now named "link", and not in what "sub" leads to now.
                    f.exchange();
                    return f.write(place, "saved", Replacing::Allowed);
                },
                0, [](Folders const& f) { return test::read_file(f.link / "secret.txt") == "saved"; } },
            { "a new file whose new folder turned into a link",
                [](Folders const& f) -> Reply<void> {
                    auto path = QM_TRY(f.resolved("sub/new/created.txt"));
                    // "sub/new" did not exist at the check. Creating missing folders meets a link
                    // under that name and must not accept it as the folder it wanted.
                    fs::create_directory_symlink(f.data, f.project / "sub" / "new");
                    auto place = QM_TRY(file_place(path, f.fence, MissingFolders::Created));
                    return f.write(place, "created", Replacing::Refused);
                },
                403 },
            { "a new file in a folder that is a file",
                [](Folders const& f) -> Reply<void> {
                    // A regular file stands where a folder is needed and no link is involved,
                    // hence 400 and not 403.
                    auto place = QM_TRY(
                        file_place(QM_TRY(f.resolved("sub/page.txt/created.txt")), f.fence, MissingFolders::Created));
                    return f.write(place, "created", Replacing::Refused);
                },
                400 },
            { "a new file whose name turned into a link to the data folder's file",
                [](Folders const& f) -> Reply<void> {
                    auto place
                        = QM_TRY(file_place(QM_TRY(f.resolved("sub/created.txt")), f.fence, MissingFolders::Created));
                    // The link itself counts as a taken name, so a write that may not replace ends
                    // in 409. Following it would overwrite the secret, which the snapshot would
                    // show.
                    fs::create_symlink(f.data / "secret.txt", f.project / "sub" / "created.txt");
                    return f.write(place, "created", Replacing::Refused);
                },
                409 },
            { "a save over a name that turned into a link to the data folder's file",
                [](Folders const& f) -> Reply<void> {
                    auto place
                        = QM_TRY(file_place(QM_TRY(f.resolved("sub/page.txt")), f.fence, MissingFolders::Refused));
                    // The old file has to go first, because create_symlink fails on a name that
                    // exists.
                    fs::remove(f.project / "sub" / "page.txt");
                    fs::create_symlink(f.data / "secret.txt", f.project / "sub" / "page.txt");
                    return f.write(place, "saved", Replacing::Allowed);
                },
                403 },
            { "a save of another name of the data folder's file",
                [](Folders const& f) -> Reply<void> {
                    // A hard link has no target to look at: the path stays inside the project and
                    // passes as a plain file, yet it shares its content with the data folder's
                    // secret. Only the file's own identity can lead to the 403.
                    fs::create_hard_link(f.data / "secret.txt", f.project / "hard.txt");
                    auto place = QM_TRY(file_place(QM_TRY(f.resolved("hard.txt")), f.fence, MissingFolders::Refused));
                    return f.write(place, "saved", Replacing::Allowed);
                },
                403 },
            { "a rename whose folder turned into a link after the check",
                [](Folders const& f) -> Reply<void> {
                    auto path = QM_TRY(f.resolved("sub/secret.txt"));
                    f.exchange();
                    return rename_entry(QM_TRY(entry_place(path, f.fence)), "moved.txt");
                },
                403 },
            { "a rename whose folder turned into a link once it was open",
                [](Folders const& f) -> Reply<void> {
                    auto place = QM_TRY(entry_place(QM_TRY(f.resolved("sub/secret.txt")), f.fence));
                    f.exchange();
                    // The content is compared, not just the name, because the data folder has a
                    // secret.txt as well: "the project's own" under the new name proves which of
                    // the two was moved.
                    return rename_entry(place, "moved.txt");
                },
                0, [](Folders const& f) { return test::read_file(f.link / "moved.txt") == "the project's own"; } },
            { "a deletion whose folder turned into a link after the check",
                [](Folders const& f) -> Reply<void> {
                    auto path = QM_TRY(f.resolved("sub/secret.txt"));
                    f.exchange();
                    return remove_entry(QM_TRY(entry_place(path, f.fence)));
                },
                403 },
            { "a deletion whose folder turned into a link once it was open",
                [](Folders const& f) -> Reply<void> {
                    auto place = QM_TRY(entry_place(QM_TRY(f.resolved("sub/secret.txt")), f.fence));
                    f.exchange();
                    return remove_entry(place);
                },
                0, [](Folders const& f) { return !fs::exists(f.link / "secret.txt"); } },
            { "a deletion of a folder that holds a link to the data folder",
                [](Folders const& f) -> Reply<void> {
                    fs::create_directories(f.project / "sub" / "deep" / "deeper");
                    // The link sits two folders down, so the deletion meets it while emptying the
                    // tree. It must remove the link as an entry and not descend through it, or the
                    // data folder would be emptied.
                    fs::create_directory_symlink(f.data, f.project / "sub" / "deep" / "deeper" / "to-data");
                    return remove_entry(QM_TRY(entry_place(QM_TRY(f.resolved("sub")), f.fence)));
                },
                0, [](Folders const& f) { return !fs::exists(fs::symlink_status(f.project / "sub")); } },
        };
    }

    // Runs every case in fresh folders: each that went wrong, described, or nothing.
    std::string write_case_failures()
    {
        std::string failures;
        auto failed = [&](std::string const& what) { failures += (failures.empty() ? "" : "; ") + what; };
        for (auto const& row : write_cases()) {
            // Built anew for each row, as the cases swap, replace and delete what the constructor
            // laid out.
            Folders folders;
            auto before = snapshot(folders.data);
            auto outcome = row.act(folders);
            int status = outcome ? 0 : outcome.error().status;
            if (status != row.status)
                failed(fmt::format(
                    "{}: {} instead of {} ({})", row.what, status, row.status, outcome ? "" : outcome.error().text()));
            else if (outcome && !row.made(folders))
                failed(row.what + ": the change was not made in the folder that was open");
            // Compared whatever the outcome was: a refusal with the right status still fails the
            // case if it came after the data folder was touched.
            if (snapshot(folders.data) != before)
                failed(row.what + ": the data folder changed");
            // The snapshot leaves out what lies below "tmp", so leftovers there need a look of
            // their own.
            if (!fs::is_empty(folders.data / "tmp" / "saves"))
                failed(row.what + ": a save's note was left");
        }
        return failures;
    }

    TEST(ProjectWrites, ChangeOnlyTheFoldersThatWereChecked) { EXPECT_EQ(write_case_failures(), ""); }

    TEST(ProjectWrites, ChangeOnlyTheFoldersThatWereCheckedWhereTheSystemHasNoOpenat2)
    {
        // The function is handed over uncalled, so that the cases run inside the helper, and not
        // before it.
        EXPECT_EQ(test::failures_without_openat2(write_case_failures), "");
    }

}
}

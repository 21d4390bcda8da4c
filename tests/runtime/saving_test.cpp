/*
 * Tests how the runtime saves, renames and deletes files in a project, by driving a real runtime
 * process over HTTP and then inspecting the disk directly. The fixture gives each test a temporary
 * folder with the project and the data folder side by side, a started runtime and one
 * conversation. Changes come in by two routes: the editor's requests to the project's resources,
 * which carry the revision they expect, and `!write` or `!edit` lines in a message, whose run is
 * followed through its event stream. The first tests check what a save keeps and what it refuses.
 * The later ones plant leftovers, kill or restart the runtime, or swap folders under it, and
 * compare the data folder with what it should hold.
 */
#include "runtime_harness.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    class Saving : public ::testing::Test {
    protected:
        // The runtime must be listening before the workspace is opened, since opening it is done
        // through requests. The ids in `workspace` are then used by `resources` and
        // `save_by_agent`.
        void SetUp() override
        {
            runtime.start();
            workspace = open_workspace(runtime, root);
        }

        // `what` is appended as it stands, so it starts with "/" for an operation or with "?" for
        // a query on the resource itself. Paths are not URL-encoded here, so those used in a query
        // must need no escaping.
        std::string resources(std::string const& what) const
        {
            return "/projects/" + workspace.project_id + "/resources" + what;
        }

    public:
        // Public because the tests take this method's address as `&Saving::save_in_editor`: a test
        // is a derived class, and C++ does not let it form such a pointer to a protected member. A
        // failed ASSERT returns from this method only, not from the test that called it.
        void save_in_editor(std::string const& path, std::string const& content) const
        {
            auto loaded = runtime.get(resources("/content?path=" + path));
            ASSERT_EQ(loaded.status, 200) << loaded.body;
            // The revision just read is sent back as the expected one, so the save counts as an
            // edit of the current file. The LF is added so that both ways of saving leave the same
            // bytes: "echo two" ends up as "echo two\n" by either.
            auto saved = runtime.write("PUT", resources("/content"),
                Json { { "path", path }, { "content", content + "\n" },
                    { "expected_revision", loaded.json["revision"] } });
            ASSERT_EQ(saved.status, 200) << saved.body;
        }

        void save_by_agent(std::string const& path, std::string const& content) const
        {
            auto run_id = send_message(runtime, workspace.conversation_id, "!write " + path + " " + content);
            auto events = runtime.read_stream("/runs/" + run_id + "/events");
            // `read_stream` stops at the event named "end", so the run's outcome is the one before
            // it. The size is checked first because `size() - 2` is unsigned and would wrap around
            // for a shorter stream.
            ASSERT_GE(events.size(), 2u);
            ASSERT_EQ(events[events.size() - 2].name, "completed");
        }

    protected:
        static struct stat status_of(fs::path const& path)
        {
            // Zeroed, so that a failed stat reports its failure and then yields zeros instead of
            // indeterminate values. EXPECT is needed here, as ASSERT cannot be used in a function
            // that returns a value.
            struct stat status { };
            EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
            return status;
        }

        // The order of these members matters: `root` and `runtime` are built from `folder`, and
        // destruction runs in reverse, so the runtime's destructor runs while its folders still
        // exist.
        TemporaryFolder folder;
        fs::path root = folder.path() / "project";
        RuntimeProcess runtime { folder.path() / "data" };
        Workspace workspace;
    };

    // One way of saving, with the name that a failure is reported under. Both methods share a
    // signature, so a test can run the same checks on each through the pointer.
    struct SaveCase {
        char const* who;
        void (Saving::*save)(std::string const&, std::string const&) const;
    };

}

TEST_F(Saving, ASavedFileKeepsItsModeAndItsLinks)
{
    // Both rounds use the same project folder, so each one sets up the contents, modes and links
    // again before it saves.
    for (auto const& [who, save] :
        { SaveCase { "editor", &Saving::save_in_editor }, SaveCase { "agent", &Saving::save_by_agent } }) {
        SCOPED_TRACE(who);
        write_file(root / ".env", "KEY=1\n");
        ::chmod((root / ".env").c_str(), 0600);
        write_file(root / "run.sh", "#!/bin/sh\necho one\n");
        ::chmod((root / "run.sh").c_str(), 0750);
        write_file(root / "shared.txt", "old\n");
        // Creating a hard link fails when the name exists, and the second round finds the one the
        // first round made. Removing a missing file is no error, so the first round passes here
        // too.
        fs::remove(root / "other-name.txt");
        fs::create_hard_link(root / "shared.txt", root / "other-name.txt");

        (this->*save)(".env", "KEY=2");
        (this->*save)("run.sh", "echo two");
        (this->*save)("shared.txt", "new");

        // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky
        // bits: 0100600 becomes 0600.
        EXPECT_EQ(status_of(root / ".env").st_mode & 07777, 0600u) << "a private file stays private";
        EXPECT_EQ(status_of(root / "run.sh").st_mode & 07777, 0750u) << "a script stays executable";
        EXPECT_EQ(read_file(root / "run.sh"), "echo two\n");
        // This pins down that the save writes into the existing file. Renaming a new file over
        // "shared.txt" would leave "old\n" under the other name, with a different inode and a link
        // count of 1.
        EXPECT_EQ(read_file(root / "other-name.txt"), "new\n") << "both names of a hard link see the save";
        EXPECT_EQ(status_of(root / "shared.txt").st_ino, status_of(root / "other-name.txt").st_ino);
        EXPECT_EQ(status_of(root / "shared.txt").st_nlink, 2u);
    }
}

TEST_F(Saving, AFileThatHasGoneIsWrittenAgainOnlyWhereNothingIs)
{
    // A null expected revision says that the writer believes nothing is at the path. The request
    // then creates the file, or is refused with 409 when the name is taken.
    auto create = [&](std::string const& path, std::string const& content) {
        return runtime.write("PUT", resources("/content"),
            Json { { "path", path }, { "content", content }, { "expected_revision", nullptr } });
    };
    auto created = create("notes/today/notes.txt", "kept text\n");
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(read_file(root / "notes" / "today" / "notes.txt"), "kept text\n") << "its missing folders are made too";
    auto loaded = runtime.get(resources("/content?path=notes/today/notes.txt"));
    EXPECT_EQ(created.json["revision"], loaded.json["revision"]) << "the editor can save on from the answer";

    write_file(root / "taken.txt", "someone else's\n");
    fs::create_directories(root / "folder");
    // The link's target does not exist, so a check that follows links would take the name as free
    // and the write would create "nowhere.txt". The link itself has to count as something being
    // there.
    fs::create_symlink("nowhere.txt", root / "dangling.txt");
    for (auto taken : { "taken.txt", "folder", "dangling.txt" }) {
        auto refused = create(taken, "mine\n");
        EXPECT_EQ(refused.status, 409) << taken << ": " << refused.body;
    }
    EXPECT_EQ(read_file(root / "taken.txt"), "someone else's\n");
    EXPECT_FALSE(fs::exists(root / "nowhere.txt")) << "a link is not written through";
    // These are a path that climbs out of the project, an absolute one and the project folder
    // itself. The check asks for an error status without fixing which one.
    for (auto outside : { "../escape.txt", "/tmp/escape.txt", "." })
        EXPECT_GE(create(outside, "x").status, 400) << outside;
}

TEST_F(Saving, AReadOnlyFileIsRefusedByEveryWriter)
{
    // Error 13 is EACCES on Linux. Both the editor's reply and the agent's failed tool must carry
    // this text.
    std::string const read_only_error = "Permission denied (os error 13)";
    // None of these modes has a write bit, while the owner can read in all of them, so loading
    // still works. The trace prints the mode in decimal: 0444 shows as 292.
    for (auto mode : { 0444, 0400, 0555 }) {
        SCOPED_TRACE(mode);
        write_file(root / "frozen.txt", "as it was\n");
        ::chmod((root / "frozen.txt").c_str(), static_cast<mode_t>(mode));

        auto loaded = runtime.get(resources("/content?path=frozen.txt"));
        ASSERT_EQ(loaded.status, 200) << loaded.body;
        auto saved = runtime.write("PUT", resources("/content"),
            Json { { "path", "frozen.txt" }, { "content", "replaced\n" },
                { "expected_revision", loaded.json["revision"] } });
        EXPECT_EQ(saved.status, 403) << saved.body;
        EXPECT_NE(saved.body.find(read_only_error), std::string::npos) << saved.body;

        for (auto const& directive : { "!write frozen.txt replaced", "!edit frozen.txt as it was => replaced" }) {
            auto events = runtime.read_stream(
                "/runs/" + send_message(runtime, workspace.conversation_id, directive) + "/events");
            // A refused directive is looked for in the stream's events. Exactly one `tool.failed`
            // is expected, so a silent success and a repeated failure are both caught.
            std::vector<std::string> failures;
            for (auto const& event : events) {
                if (event.name == "tool.failed")
                    failures.push_back(event.data["payload"]["error"]["message"]);
            }
            ASSERT_EQ(failures.size(), 1u) << directive;
            EXPECT_NE(failures[0].find(read_only_error), std::string::npos) << failures[0];
        }

        // A refusal must leave no trace: neither the content nor the mode may change, which rules
        // out a writer that lifts the protection for a moment and forgets it. The mode is then
        // opened up so that the next round can rewrite the file.
        EXPECT_EQ(read_file(root / "frozen.txt"), "as it was\n");
        EXPECT_EQ(status_of(root / "frozen.txt").st_mode & 07777, static_cast<unsigned>(mode));
        ::chmod((root / "frozen.txt").c_str(), 0644);
    }
}

TEST_F(Saving, TemporariesThatACrashLeftAreHiddenAndRemovedAtTheNextStart)
{
    // What a crash in the middle of a save leaves: a temporary beside the file with its note, and
    // a copy of the secrets in the data folder's temporary folder; and what other cuts left.
    auto data = runtime.data_dir();
    write_file(root / ".quillmere-save-0123456789abcdef", "half a save");
    // The note bears the same sixteen digits as the temporary's name and holds its full path. That
    // is how the next start finds a temporary in a project folder.
    write_file(data / "tmp" / "saves" / "0123456789abcdef", (root / ".quillmere-save-0123456789abcdef").string());
    write_file(data / "tmp" / "fedcba9876543210", R"({"SERVICE_TOKEN": "secret"})");
    // It shares the prefix but has no note, so it has to survive the cleaning, although the tree
    // listing below hides it by its name.
    write_file(root / ".quillmere-save-not-noted", "a file of the user's that looks alike");
    // A save that an earlier build let a link steer into the data folder left its temporary there.
    write_file(data / ".quillmere-save-0011223344556677", "steered");
    // A note whose folder has become a link since: the link is not followed.
    fs::create_directories(folder.path() / "elsewhere");
    write_file(folder.path() / "elsewhere" / ".quillmere-save-8899aabbccddeeff", "not the runtime's to remove");
    fs::create_directory_symlink(folder.path() / "elsewhere", root / "linked");
    // The noted path runs through "linked", so removing it naively would delete the file in
    // "elsewhere".
    write_file(
        data / "tmp" / "saves" / "8899aabbccddeeff", (root / "linked" / ".quillmere-save-8899aabbccddeeff").string());
    // Installs cut short: a copy not yet swapped in, an item taken aside whose replacement never
    // came, and one whose replacement did.
    for (auto const* made : { "skills/global/.fresh.installing-0a1b2c3d", "skills/global/.kept.replaced-0a1b2c3d",
             "agents/project/p1/.helper.replaced-4e5f6a7b", "agents/project/p1/helper" })
        fs::create_directories(data / made);
    // The contents tell the outcomes apart: "# Kept" must come back under its plain name, while "#
    // Old" must give way to the "# New" already in place.
    write_file(data / "skills" / "global" / ".fresh.installing-0a1b2c3d" / "SKILL.md", "# Half copied\n");
    write_file(data / "skills" / "global" / ".kept.replaced-0a1b2c3d" / "SKILL.md", "# Kept\n");
    write_file(data / "agents" / "project" / "p1" / ".helper.replaced-4e5f6a7b" / "AGENT.md", "# Old\n");
    write_file(data / "agents" / "project" / "p1" / "helper" / "AGENT.md", "# New\n");

    auto tree = runtime.get("/projects/" + workspace.project_id + "/tree?path=&offset=0");
    for (auto const& item : tree.json["items"])
        EXPECT_FALSE(item["name"].get<std::string>().starts_with(".quillmere-save-")) << "the tree hides temporaries";

    // A real crash during a save: the runtime is killed once a save has noted its temporary.
    std::string large(4 * 1024 * 1024, 'x');
    std::atomic<bool> crashed = false;
    std::thread saver([&] {
        for (int index = 0; index < 500 && !crashed; ++index) {
            // An exception that left the thread's function would end the whole test program, and
            // requests can fail once the runtime is killed. The revision is read again for each
            // save.
            try {
                runtime.write("PUT", resources("/content"),
                    Json { { "path", "README.md" }, { "content", large },
                        { "expected_revision", runtime.get(resources("/content?path=README.md")).json["revision"] } });
            } catch (std::exception const&) {
                return;
            }
        }
    });
    auto saving = [&] {
        for (auto const& note : fs::directory_iterator(data / "tmp" / "saves"))
            if (note.path().filename() != "0123456789abcdef")
                return true;
        return false;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!saving() && std::chrono::steady_clock::now() < deadline) { }
    runtime.kill_abruptly();
    crashed = true;
    // Joined before the restart, so that no request of this thread overlaps with `start` replacing
    // the process.
    saver.join();
    runtime.start();

    std::vector<std::string> left;
    // The iterator does not descend into links to folders, so the temporary behind "linked" is not
    // counted here. It is checked by its real path further down.
    for (auto const& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename().string().starts_with(".quillmere-save-"))
            left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { ".quillmere-save-not-noted" }) << "only noted temporaries are removed";
    // Every note is gone, even the one whose temporary was left alone because its path ran through
    // a link.
    EXPECT_TRUE(fs::is_empty(data / "tmp" / "saves"));
    EXPECT_FALSE(fs::exists(data / "tmp" / "fedcba9876543210"));
    EXPECT_FALSE(fs::exists(data / ".quillmere-save-0011223344556677"));
    EXPECT_TRUE(fs::exists(folder.path() / "elsewhere" / ".quillmere-save-8899aabbccddeeff"));
    std::vector<std::string> installs;
    for (auto const& entry : fs::recursive_directory_iterator(data / "skills"))
        installs.push_back(entry.path().lexically_relative(data).string());
    for (auto const& entry : fs::recursive_directory_iterator(data / "agents"))
        installs.push_back(entry.path().lexically_relative(data).string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with the sorted list below. An exact list also catches leftovers under unforeseen names.
    std::ranges::sort(installs);
    EXPECT_EQ(installs,
        (std::vector<std::string> { "agents/project", "agents/project/p1", "agents/project/p1/helper",
            "agents/project/p1/helper/AGENT.md", "skills/global", "skills/global/kept",
            "skills/global/kept/SKILL.md" }));
    EXPECT_EQ(read_file(data / "skills" / "global" / "kept" / "SKILL.md"), "# Kept\n");
    EXPECT_EQ(read_file(data / "agents" / "project" / "p1" / "helper" / "AGENT.md"), "# New\n");
    EXPECT_EQ(runtime.get(resources("/content?path=README.md")).status, 200);
}

namespace {

    // What the data folder holds, but what the runtime itself changes as it runs (the database and
    // the temporary folder's content): every name, and each file's size and content.
    std::map<std::string, std::string> data_folder_snapshot(fs::path const& data)
    {
        std::map<std::string, std::string> entries;
        for (auto it = fs::recursive_directory_iterator(data); it != fs::recursive_directory_iterator(); ++it) {
            auto relative = it->path().lexically_relative(data).string();
            // Taken without following links, so that a link is recorded with its target and not as
            // the folder or file it points to.
            auto status = it->symlink_status();
            // The folder itself is still recorded, as "folder"; only its content is passed over.
            if (relative == "tmp")
                it.disable_recursion_pending();
            // SQLite keeps side files such as "-wal" and "-shm" next to the database, and these
            // come and go while it is in use.
            if (relative.starts_with("foundation.sqlite3-"))
                continue;
            if (fs::is_symlink(status))
                entries[relative] = "link to " + fs::read_symlink(it->path()).string();
            else if (fs::is_directory(status))
                entries[relative] = "folder";
            else if (relative == "foundation.sqlite3")
                entries[relative] = "database";
            else
                entries[relative] = fmt::format("{} bytes: {}", fs::file_size(it->path()), read_file(it->path()));
        }
        return entries;
    }

    std::vector<std::string> save_temporaries_in(fs::path const& folder)
    {
        std::vector<std::string> found;
        for (auto const& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename().string().starts_with(".quillmere-save-"))
                found.push_back(entry.path().string());
        return found;
    }

}

TEST_F(Saving, NothingLandsInTheDataFolderWhileAProjectFolderIsExchangedWithALinkToIt)
{
    auto data = runtime.data_dir();
    // Stored before the snapshot is taken, so the secret is part of what must stay unchanged. It
    // is read back at the very end.
    ASSERT_EQ(runtime
                  .write("PUT", "/environment-settings",
                      Json { { "name", "SERVICE_TOKEN" }, { "value", "secret-value-1234" } })
                  .status,
        200);
    // The project's folder holds files named as the data folder's own, which a change steered
    // there would replace, rename or delete.
    auto sub = root / "sub";
    fs::create_directories(sub);
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(data)) {
        auto name = entry.path().filename().string();
        // Database files are left out of the names fought over, just as the snapshot leaves their
        // content aside.
        if (entry.is_regular_file() && !name.starts_with("foundation.sqlite3"))
            names.push_back(name);
    }
    ASSERT_FALSE(names.empty());
    // NB: the folder is written through a descriptor of its own, wherever it is at the moment.
    int sub_fd = ::open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(sub_fd, 0);
    // Puts back the names that were renamed or deleted. O_EXCL makes the open fail for a name that
    // still exists, which leaves that file as it is. Going through `sub_fd` matters: by its path,
    // "sub" might be the data folder at that moment, and the test itself would write there.
    auto restore_names = [&] {
        for (auto const& name : names) {
            int fd = ::openat(sub_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                std::string text = "the project's own " + name + "\n";
                EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
                ::close(fd);
            }
        }
    };
    restore_names();
    // Kept outside the project but in the same temporary folder, so both names are on one file
    // system, which a rename requires.
    auto link = folder.path() / "link-to-data";
    fs::create_directory_symlink(data, link);
    auto before = data_folder_snapshot(data);

    // Another program exchanges the project's folder with the link, over and over.
    std::atomic<bool> racing = true;
    std::atomic<long> exchanges = 0;
    std::thread exchanger([&] {
        while (racing) {
            // The exchange is atomic: "sub" is at each moment either the real folder or the link
            // to the data folder, and never missing. Only exchanges that succeeded are counted.
            if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0)
                ++exchanges;
        }
    });
    // Each message holds one line per name and two more, so with two names it has four directives.
    // Reading the stream to its end keeps one run from overlapping the next. The outcome is not
    // checked, as it depends on where "sub" pointed.
    std::thread agent([&] {
        for (int round = 0; round < 8; ++round) {
            std::string message;
            for (auto const& name : names)
                message += "!write sub/" + name + " written by the agent\n";
            message += fmt::format("!write sub/agent-{}.txt written by the agent\n", round);
            message += "!edit sub/" + names.front() + " own => edited\n";
            runtime.read_stream("/runs/" + send_message(runtime, workspace.conversation_id, message) + "/events");
        }
    });
    for (int round = 0; round < 150; ++round) {
        restore_names();
        // Takes the names in turn: with two of them, rounds 0, 2 and 4 use the first. The replies
        // below are not checked either, since a refusal is a fair answer during the race.
        auto const& name = names[static_cast<std::size_t>(round) % names.size()];
        auto loaded = runtime.get(resources("/content?path=sub/" + name));
        // Without a successful load there is no revision to save with, so that round skips only
        // this step.
        if (loaded.status == 200)
            runtime.write("PUT", resources("/content"),
                Json { { "path", "sub/" + name }, { "content", "saved\n" },
                    { "expected_revision", loaded.json["revision"] } });
        runtime.write("PUT", resources("/content"),
            Json { { "path", fmt::format("sub/created-{}.txt", round) }, { "content", "created\n" },
                { "expected_revision", nullptr } });
        runtime.write(
            "POST", resources("/rename"), Json { { "path", "sub/" + name }, { "new_name", name + ".moved" } });
        // Renames it back, so that the delete that follows has its file when both renames went
        // through.
        runtime.write(
            "POST", resources("/rename"), Json { { "path", "sub/" + name + ".moved" }, { "new_name", name } });
        runtime.write("DELETE", resources("?path=sub/" + name));
    }
    // The exchanges go on until the agent has finished, so its last writes are raced as well.
    agent.join();
    racing = false;
    exchanger.join();
    // An odd number of exchanges leaves the link under the project's name: after 3 of them "sub"
    // is the link. One more puts the real folder back, which the checks below rely on.
    if (fs::is_symlink(sub)) {
        ASSERT_EQ(::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    }
    // If no exchange had succeeded, for instance on a file system without support for it, the
    // checks below would pass without having tested anything.
    EXPECT_GT(exchanges, 0);

    // Comparing whole maps catches a file that was added, removed or renamed as well as one whose
    // content changed.
    EXPECT_EQ(data_folder_snapshot(data), before);
    EXPECT_EQ(save_temporaries_in(root), std::vector<std::string> {});

    // Unraced, each of them does its work.
    restore_names();
    auto const& name = names.front();
    auto loaded = runtime.get(resources("/content?path=sub/" + name));
    ASSERT_EQ(loaded.status, 200) << loaded.body;
    EXPECT_EQ(runtime
                  .write("PUT", resources("/content"),
                      Json { { "path", "sub/" + name }, { "content", "saved\n" },
                          { "expected_revision", loaded.json["revision"] } })
                  .status,
        200);
    EXPECT_EQ(read_file(sub / name), "saved\n");
    EXPECT_EQ(runtime
                  .write("PUT", resources("/content"),
                      Json { { "path", "sub/new/created.txt" }, { "content", "created\n" },
                          { "expected_revision", nullptr } })
                  .status,
        200);
    EXPECT_EQ(read_file(sub / "new" / "created.txt"), "created\n");
    EXPECT_EQ(
        runtime.write("POST", resources("/rename"), Json { { "path", "sub/" + name }, { "new_name", "moved" } }).status,
        200);
    EXPECT_EQ(read_file(sub / "moved"), "saved\n");
    EXPECT_EQ(runtime.write("DELETE", resources("?path=sub/moved")).status, 200);
    EXPECT_FALSE(fs::exists(sub / "moved"));
    save_by_agent("sub/agent.txt", "written");
    EXPECT_EQ(read_file(sub / "agent.txt"), "written\n");
    ::close(sub_fd);

    EXPECT_EQ(runtime.stop(), 0);
    runtime.start();
    // `request` adds no token by itself, unlike `write`, so the header is given here. The token is
    // fetched after the restart, from the process that now runs.
    EXPECT_EQ(runtime
                  .request("GET", "/environment-settings/SERVICE_TOKEN/value", std::nullopt,
                      { { TOKEN_HEADER, runtime.token() } })
                  .json["value"],
        "secret-value-1234")
        << "the runtime starts again with its secrets";
}

}

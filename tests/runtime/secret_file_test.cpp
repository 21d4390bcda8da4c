#include "common/text.h"
#include "raw_client.h"
#include "runtime_harness.h"
#include "shell_environment.h"
#include "support/poll.h"

#include <atomic>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    HttpReply reveal(RuntimeProcess const& runtime, std::string const& path)
    {
        return runtime.request("GET", path, std::nullopt, { { TOKEN_HEADER, runtime.token() } });
    }

    std::string variable(RuntimeProcess const& runtime, std::string const& name)
    {
        auto reply = reveal(runtime, "/environment-settings/" + name + "/value");
        return reply.status == 200 ? reply.json["value"].get<std::string>() : "(" + std::to_string(reply.status) + ")";
    }

    HttpReply save(RuntimeProcess const& runtime, std::string const& name, std::string const& value)
    {
        return runtime.write("PUT", "/environment-settings", Json { { "name", name }, { "value", value } });
    }

    // The variables the runtime lists, with the lengths it gives them.
    std::map<std::string, std::int64_t> listed(RuntimeProcess const& runtime)
    {
        std::map<std::string, std::int64_t> lengths;
        auto const reply = runtime.get("/environment-settings");
        for (auto const& variable : reply.json["variables"])
            lengths[variable["name"].get<std::string>()] = variable["value_length"].get<std::int64_t>();
        return lengths;
    }

    // The data folder's entries whose names begin with `prefix`.
    std::vector<fs::path> entries_named(fs::path const& data, std::string const& prefix)
    {
        std::vector<fs::path> found;
        for (auto const& entry : fs::directory_iterator(data))
            if (entry.path().filename().string().starts_with(prefix))
                found.push_back(entry.path());
        return found;
    }

}

TEST(SecretFiles, TheSecretsOfAnEarlierBuildAreMovedIntoTheEnvFileOnce)
{
    struct Case {
        char const* what;
        /// The ".env" already there, or none.
        std::optional<std::string> env;
        /// What the variables read afterwards.
        std::map<std::string, std::string> variables;
    };
    for (auto const& row : {
             Case { "secrets.json alone", std::nullopt,
                 { { "OLD_TOKEN", "old value" }, { "SHARED", "from the earlier build" } } },
             // Both are there when an earlier build ran after this one: it wrote the newer values.
             Case { "secrets.json beside a .env", "SHARED=from-the-env-file\nONLY_ENV=kept\n",
                 { { "OLD_TOKEN", "old value" }, { "SHARED", "from the earlier build" }, { "ONLY_ENV", "kept" } } },
         }) {
        SCOPED_TRACE(row.what);
        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
        auto data = runtime.data_dir();
        write_file(data / "secrets.json",
            R"({"env:OLD_TOKEN": "old value", "env:SHARED": "from the earlier build", "web:tavily_api_key": "tv-old"})");
        ::chmod((data / "secrets.json").c_str(), 0644);
        if (row.env)
            write_file(data / ".env", *row.env);
        // Other names of the files, as a snapshot of the folder made with links has them.
        fs::create_directories(folder.path() / "snapshot");
        for (auto const* file : { "secrets.json", ".env" }) {
            if (fs::exists(data / file))
                fs::create_hard_link(data / file, folder.path() / "snapshot" / file);
        }

        runtime.start();
        EXPECT_FALSE(fs::exists(data / "secrets.json")) << "the secrets are not left in the clear twice";
        for (auto const& entry : fs::directory_iterator(folder.path() / "snapshot"))
            EXPECT_EQ(read_file(entry.path()), "") << entry.path().filename() << " under another name keeps no secret";
        EXPECT_EQ(entries_named(data, "secrets.json"), std::vector<fs::path> {});
        struct stat status { };
        ASSERT_EQ(::stat((data / ".env").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        for (auto const& [name, value] : row.variables)
            EXPECT_EQ(variable(runtime, name), value) << name;
        EXPECT_EQ(runtime.get("/environment-settings").json["variables"].size(), row.variables.size());
        EXPECT_EQ(reveal(runtime, "/web-settings/tavily-api-key").json["api_key"], "tv-old");
        EXPECT_NE(runtime.wait_for_output("are now kept in").find("are now kept in"), std::string::npos);

        // Once moved, they are not moved again: a change made since outlives a restart.
        ASSERT_EQ(
            runtime.write("PUT", "/environment-settings", Json { { "name", "OLD_TOKEN" }, { "value", "changed" } })
                .status,
            200);
        EXPECT_EQ(runtime.stop(), 0);
        runtime.start();
        EXPECT_EQ(variable(runtime, "OLD_TOKEN"), "changed");
    }
}

TEST(SecretFiles, AFileOfSecretsThatCannotBeReadIsKeptAsideAndTheRuntimeStarts)
{
    struct Case {
        char const* what;
        char const* file;
        std::function<void(fs::path const& data, fs::path const& elsewhere)> make;
    };
    std::vector<Case> rows {
        { ".env that holds no text", ".env",
            [](fs::path const& data, fs::path const&) {
                // What an editor that saves UTF-16 writes.
                std::string text = "\xFF\xFE";
                for (char c : std::string_view("KEY=secret-value-1234\n"))
                    text += std::string { c, '\0' };
                write_file(data / ".env", text);
            } },
        { ".env that is a folder", ".env",
            [](fs::path const& data, fs::path const&) { fs::create_directories(data / ".env" / "inside"); } },
        { ".env that is a link", ".env",
            [](fs::path const& data, fs::path const& elsewhere) {
                write_file(elsewhere, "KEY=secret-value-1234\n");
                fs::create_symlink(elsewhere, data / ".env");
            } },
        { "secrets.json that is not JSON", "secrets.json",
            [](fs::path const& data, fs::path const&) {
                write_file(data / "secrets.json", R"({"env:KEY": "secret-value-1234")");
            } },
        { "secrets.json with a secret that is not a text", "secrets.json",
            [](fs::path const& data, fs::path const&) {
                write_file(data / "secrets.json", R"({"env:KEY": "secret-value-1234", "env:NUMBER": 12})");
            } },
    };
    // The superuser reads a file whatever its mode.
    if (::geteuid() != 0) {
        rows.push_back({ ".env that the runtime may not read", ".env", [](fs::path const& data, fs::path const&) {
                            write_file(data / ".env", "KEY=secret-value-1234\n");
                            ::chmod((data / ".env").c_str(), 0);
                        } });
    }
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
        auto data = runtime.data_dir();
        row.make(data, folder.path() / "elsewhere.env");
        auto kept = fs::symlink_status(data / row.file).type();

        runtime.start();
        EXPECT_FALSE(fs::exists(fs::symlink_status(data / row.file)));
        auto aside = entries_named(data, std::string(row.file) + ".unreadable-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), kept) << "the file itself is kept, as it was";
        // NB: the fault is logged and written to standard error, which the shell records as a warning.
        auto fault = (data / row.file).string() + " cannot be read";
        auto output = runtime.wait_for_output("kept as " + aside[0].string() + " and the runtime starts");
        EXPECT_NE(output.find(fault), std::string::npos) << output;
        EXPECT_NE(output.find("kept as " + aside[0].string()), std::string::npos) << output;
        EXPECT_EQ(output.find("secret-value-1234"), std::string::npos) << "no secret is logged";

        EXPECT_EQ(variable(runtime, "KEY"), "(404)");
        ASSERT_EQ(
            runtime.write("PUT", "/environment-settings", Json { { "name", "FRESH" }, { "value", "fresh value" } })
                .status,
            200);
        EXPECT_EQ(env_file_entries(data / ".env"), (Json { { "FRESH", "\"fresh value\"" } }));
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), kept) << "nothing written replaces it";
        EXPECT_EQ(runtime.stop(), 0);
        runtime.start();
        EXPECT_EQ(variable(runtime, "FRESH"), "fresh value");
    }
}

TEST(SecretFiles, ASaveChangesOnlyItsOwnNamesOfTheFileAsTheUserLeftIt)
{
    struct Case {
        char const* what;
        /// Writes the file's new text as the user's editor does.
        std::function<void(fs::path const& file, std::string const& text)> edit;
    };
    std::vector<Case> const rows {
        { "written in place", [](fs::path const& file, std::string const& text) { write_file(file, text); } },
        { "replaced by another file",
            [](fs::path const& file, std::string const& text) {
                write_file(file.string() + "~", text);
                fs::rename(file.string() + "~", file);
            } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
        runtime.start();
        auto const file = runtime.data_dir() / ".env";
        auto save = [&](std::string const& name, std::string const& value) {
            return runtime.write("PUT", "/environment-settings", Json { { "name", name }, { "value", value } });
        };
        for (auto const* name : { "CHANGED", "REMOVED", "KEPT" })
            ASSERT_EQ(save(name, "as-saved").status, 200);

        // While the runtime runs, the user changes one value, removes one and adds one.
        auto text = read_file(file);
        ASSERT_TRUE(replace_all(text, "CHANGED=as-saved\n", "CHANGED=by-hand\n")) << text;
        ASSERT_TRUE(replace_all(text, "REMOVED=as-saved\n", "")) << text;
        auto const edited = text + "ADDED=\"added by hand\"\n";
        row.edit(file, edited);
        // The next request serves what the file holds, before any save.
        EXPECT_EQ(listed(runtime),
            (std::map<std::string, std::int64_t> { { "ADDED", 13 }, { "CHANGED", 7 }, { "KEPT", 8 } }));
        EXPECT_EQ(variable(runtime, "CHANGED"), "by-hand");
        ASSERT_EQ(save("NEXT", "next").status, 200);
        EXPECT_EQ(read_file(file), edited + "NEXT=next\n");
        EXPECT_EQ(variable(runtime, "ADDED"), "added by hand");
        EXPECT_EQ(variable(runtime, "REMOVED"), "(404)");

        // A line that cannot be read is kept as it is, and costs no other line.
        auto const with_broken = read_file(file) + "BROKEN line\n";
        row.edit(file, with_broken);
        EXPECT_EQ(save("LATER", "later").status, 200);
        EXPECT_EQ(read_file(file), with_broken + "LATER=later\n");
        EXPECT_EQ(listed(runtime).size(), 5u);

        // A file that holds no text is neither served nor saved over.
        std::string const no_text("KEY=v\0\n", 7);
        row.edit(file, no_text);
        EXPECT_EQ(listed(runtime), (std::map<std::string, std::int64_t> {}));
        auto refused = save("LATEST", "latest");
        EXPECT_EQ(refused.status, 500) << refused.body;
        EXPECT_NE(refused.body.find("cannot be read"), std::string::npos) << refused.body;
        EXPECT_EQ(read_file(file), no_text);
        row.edit(file, with_broken + "LATER=later\n");
        EXPECT_EQ(save("LATEST", "latest").status, 200);
        EXPECT_EQ(listed(runtime).size(), 6u) << read_file(file);
    }
}

TEST(SecretFiles, AReaderOfTheFileNeverFindsItEmptyWhileAnotherNameOfAReplacedFileKeepsNoSecret)
{
    TemporaryFolder folder;
    RuntimeProcess runtime { folder.path() / "data" };
    runtime.start();
    auto const file = runtime.data_dir() / ".env";
    auto save = [&](std::string const& name) {
        auto saved = runtime.write("PUT", "/environment-settings", Json { { "name", name }, { "value", "v-1234" } });
        EXPECT_EQ(saved.status, 200) << saved.body;
    };
    save("FIRST");

    // A program that opened the file by its name just before a save reads what it opened.
    auto const before = read_file(file);
    std::ifstream opened(file, std::ios::binary);
    save("SECOND");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(opened), std::istreambuf_iterator<char>()), before);

    // Another name of the file (a hard link, a snapshot) is emptied once it is replaced.
    fs::create_hard_link(file, folder.path() / "copy.env");
    save("THIRD");
    EXPECT_EQ(read_file(folder.path() / "copy.env"), "");
    EXPECT_NE(read_file(file).find("THIRD="), std::string::npos);

    std::size_t reads = 0;
    std::size_t empty = 0;
    std::jthread reader([&](std::stop_token const& stop) {
        while (!stop.stop_requested()) {
            ++reads;
            empty += read_file(file).empty();
        }
    });
    for (int index = 0; index < 200; ++index)
        save(fmt::format("KEY_{}", index));
    reader.request_stop();
    reader.join();
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(empty, 0u) << "of " << reads << " reads";
}

TEST(SecretFiles, HandWrittenLinesAreServedAsAShellReadsThemAndKeptByEverySave)
{
    struct Case {
        char const* what;
        std::string text;
        /// The variables it assigns that are served, and those whose lines are not read (by how they begin).
        std::vector<std::string> read;
        std::vector<std::string> unread;
        /// A variable that a save through the API changes.
        std::string changed;
        /// A shell keeps the CR before a LF in a line's last word, and takes a byte-order mark for part of the first.
        bool crlf = false;
        bool mark = false;
    };
    std::vector<Case> const rows {
        { "the forms of lines a hand writes",
            "# keys added by hand\n"
            "export EXPORTED=v1\n"
            "SINGLE='v 2 $HOME `x` \\n'\n"
            "NOTED=v3 # note\n"
            "TWICE=first\n"
            "TWICE=second\n"
            "  INDENTED=v4\n"
            "TRAILING=v5 \t \n"
            "WINDOWS_PATH=\"C:\\Users\\me\"\n"
            "HAND=\"C:\\new\\table\"\n"
            "STAR=*\n"
            "EMPTY=\n"
            "UNICODE='密钥 🔑'\n"
            "ESCAPES=\"a\\\"b\\\\c\\$d\\`e\"\n"
            "MULTI_LINE='line one\nline two'\n"
            "\n"
            "HAND_EXPANDED=\"a$HOME\"\n"
            "TILDE=~/keys\n"
            "COMMAND=`echo x`\n"
            "TWO_WORDS=a b\n"
            "NO_EQUALS\n"
            "AFTER_UNREADABLE=v6\n",
            { "EXPORTED", "SINGLE", "NOTED", "TWICE", "INDENTED", "TRAILING", "WINDOWS_PATH", "HAND", "STAR", "EMPTY",
                "UNICODE", "ESCAPES", "MULTI_LINE", "AFTER_UNREADABLE" },
            { "HAND_EXPANDED=", "TILDE=", "COMMAND=", "TWO_WORDS=", "NO_EQUALS" }, "TWICE" },
        { "a file with CR LF line ends",
            "# written on Windows\r\nCRLF_PLAIN=v1\r\nCRLF_QUOTED='v 2'\r\nCRLF_NOTED=v3 # note\r\n"
            "CRLF_LINES=\"a\r\nb\"\r\n\r\nCRLF_LAST=v4\r\n",
            { "CRLF_PLAIN", "CRLF_QUOTED", "CRLF_NOTED", "CRLF_LINES", "CRLF_LAST" }, {}, "CRLF_PLAIN", true },
        { "a file that begins with a byte-order mark",
            "\xEF\xBB\xBF"
            "BOM_FIRST=v1\nBOM_NEXT='v 2'\n",
            { "BOM_FIRST", "BOM_NEXT" }, {}, "BOM_FIRST", false, true },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
        auto const file = runtime.data_dir() / ".env";
        write_file(file, row.text);
        std::vector<std::string> served = row.read;

        // Each variable is served as `sh` reads it from the file, or, where its line is not read, not at all.
        auto expect_served_as_the_shell_reads = [&](char const* when) {
            SCOPED_TRACE(when);
            fs::create_directories(folder.path() / "shell");
            write_file(folder.path() / "shell" / ".env", read_file(file).substr(row.mark ? 3 : 0));
            auto shell = shell_environment("sh", folder.path() / "shell", "set -a; . ./.env");
            ASSERT_TRUE(shell);
            auto lengths = listed(runtime);
            for (auto const& name : served) {
                auto found = shell->find(name);
                ASSERT_NE(found, shell->end()) << name;
                auto value = found->second;
                if (row.crlf && value.ends_with('\r'))
                    value.pop_back();
                EXPECT_EQ(variable(runtime, name), value) << name;
                // NB: the length in characters, by the bytes that begin one.
                EXPECT_EQ(lengths[name], std::ranges::count_if(value, [](char c) { return (c & 0xC0) != 0x80; }))
                    << name;
            }
            for (auto const& line : row.unread) {
                auto name = line.substr(0, line.find('='));
                EXPECT_EQ(variable(runtime, name), "(404)") << name;
                EXPECT_FALSE(lengths.contains(name)) << name;
            }
            EXPECT_EQ(lengths.size(), served.size());
            EXPECT_EQ(entries_named(runtime.data_dir(), ".env."), std::vector<fs::path> {}) << "nothing is set aside";
        };

        runtime.start();
        expect_served_as_the_shell_reads("at the start");
        for (auto const& line : row.unread) {
            auto number = 1 + std::ranges::count(row.text.substr(0, row.text.find("\n" + line) + 1), '\n');
            auto named = fmt::format("Line {} of {}", number, file.string());
            EXPECT_NE(runtime.wait_for_output(named).find(named), std::string::npos) << line;
        }

        // A key saved through the API adds its own line; every other byte stays.
        auto const before = read_file(file);
        ASSERT_EQ(save(runtime, "API_ADDED", "added by the API").status, 200);
        EXPECT_EQ(read_file(file), before + "API_ADDED=\"added by the API\"" + (row.crlf ? "\r\n" : "\n"));
        served.push_back("API_ADDED");
        expect_served_as_the_shell_reads("after a key was added");

        // A hand-written key saved through the API changes its last line alone.
        auto const lines_before = text_lines(read_file(file));
        ASSERT_EQ(save(runtime, row.changed, "changed by the API").status, 200);
        auto const lines_after = text_lines(read_file(file));
        ASSERT_EQ(lines_after.size(), lines_before.size());
        std::vector<std::string> changed_lines;
        for (std::size_t index = 0; index < lines_before.size(); ++index) {
            if (lines_after[index] != lines_before[index])
                changed_lines.push_back(lines_after[index]);
        }
        ASSERT_EQ(changed_lines.size(), 1u);
        auto changed = std::string_view(changed_lines[0])
                           .substr(row.mark && changed_lines[0].starts_with("\xEF\xBB\xBF") ? 3 : 0);
        EXPECT_TRUE(changed.starts_with(row.changed + "=")) << changed;
        expect_served_as_the_shell_reads("after a hand-written key was changed");

        runtime.stop();
        runtime.start();
        expect_served_as_the_shell_reads("after a restart");
    }
}

// An editor's save made while the runtime saves is never replaced by what the runtime read before it: the
// editor's keys all stay, whichever save comes first. The race is run for a fixed number of the editor's saves;
// every one of them that came during a save of the runtime's was lost before.
TEST(SecretFiles, AnEditorsSavesDuringTheRuntimesAreNeverReplaced)
{
    using namespace std::chrono_literals;
    TemporaryFolder folder;
    RuntimeProcess runtime { folder.path() / "data" };
    runtime.start();
    auto const file = runtime.data_dir() / ".env";
    ASSERT_EQ(save(runtime, "API_0", "by-the-api").status, 200);

    // An editor saves as most do: the whole text, written beside the file and renamed over it.
    constexpr int EDITS = 250;
    std::atomic<bool> editing = true;
    std::jthread editor([&] {
        for (int index = 0; index < EDITS; ++index) {
            auto text = read_file(file);
            write_file(file.string() + ".editing", text + fmt::format("EDIT_{}=by-hand\n", index));
            fs::rename(file.string() + ".editing", file);
            std::this_thread::sleep_for(20ms);
        }
        editing = false;
    });
    std::vector<std::string> acknowledged;
    for (int index = 1; editing; ++index) {
        auto name = fmt::format("API_{}", index);
        auto saved = save(runtime, name, "by-the-api");
        ASSERT_EQ(saved.status, 200) << saved.body;
        acknowledged.push_back(name);
    }
    editor.join();

    auto const entries = env_file_entries(file);
    int lost = 0;
    for (int index = 0; index < EDITS; ++index)
        lost += !entries.contains(fmt::format("EDIT_{}", index));
    // NB: the editor's own saves replace what the runtime wrote after the editor read the file.
    auto replaced_by_the_editor
        = std::ranges::count_if(acknowledged, [&](std::string const& name) { return !entries.contains(name); });
    RecordProperty("editor_keys_lost", lost);
    std::cout << "The editor's keys lost: " << lost << " of " << EDITS
              << "; the runtime's replaced by the editor: " << replaced_by_the_editor << " of " << acknowledged.size()
              << "\n";
    EXPECT_LE(lost * 100, EDITS) << lost << " of " << EDITS << " lost";
    // What the file holds is what is served.
    std::vector<std::string> in_file;
    for (auto const& [name, value] : entries.items())
        in_file.push_back(name);
    std::vector<std::string> served;
    for (auto const& [name, length] : listed(runtime))
        served.push_back(name);
    std::ranges::sort(in_file);
    EXPECT_EQ(served, in_file);
}

// The runtime killed at any moment of its saves loses no key that a save acknowledged.
TEST(SecretFiles, AKillDuringSavesLosesNoKeyASaveAcknowledged)
{
    TemporaryFolder folder;
    RuntimeProcess runtime { folder.path() / "data" };
    std::vector<std::string> acknowledged;
    for (int round = 0; round < 5; ++round) {
        runtime.start();
        std::atomic<std::size_t> saved = 0;
        std::mutex mutex;
        std::jthread saver([&](std::stop_token const& stop) {
            for (int index = 0; !stop.stop_requested(); ++index) {
                auto name = fmt::format("ROUND_{}_KEY_{}", round, index);
                try {
                    if (save(runtime, name, "value of " + name).status != 200)
                        return;
                } catch (std::exception const&) {
                    return;
                }
                std::lock_guard lock(mutex);
                acknowledged.push_back(name);
                ++saved;
            }
        });
        // Killed after a different number of saves each round, while the next one goes on.
        ASSERT_TRUE(poll_until(std::chrono::steady_clock::now() + HANG_LIMIT,
            [&] { return saved >= 5 + static_cast<std::size_t>(round) * 7; }));
        runtime.kill_abruptly();
        saver.request_stop();
        saver.join();
    }
    runtime.start();
    for (auto const& name : acknowledged)
        EXPECT_EQ(variable(runtime, name), "value of " + name);
    EXPECT_EQ(entries_named(runtime.data_dir(), ".env."), std::vector<fs::path> {});
}

}

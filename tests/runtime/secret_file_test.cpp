#include "common/text.h"
#include "runtime_harness.h"

#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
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
        { ".env with a line that is not NAME=value", ".env",
            [](fs::path const& data, fs::path const&) {
                write_file(data / ".env", "GOOD=secret-value-1234\nBROKEN value with spaces\n");
            } },
        { ".env with a value that is not UTF-8", ".env",
            [](fs::path const& data, fs::path const&) {
                write_file(data / ".env", "KEY=\"secret-value-1234\xff\"\n");
            } },
        { ".env with a name given twice", ".env",
            [](fs::path const& data, fs::path const&) {
                write_file(data / ".env", "KEY=secret-value-1234\nKEY=other\n");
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
        row.edit(file, text + "ADDED=\"added by hand\"\n");
        ASSERT_EQ(save("NEXT", "next").status, 200);
        EXPECT_EQ(env_file_entries(file),
            (Json { { "ADDED", "\"added by hand\"" }, { "CHANGED", "by-hand" }, { "KEPT", "as-saved" },
                { "NEXT", "next" } }));
        EXPECT_EQ(variable(runtime, "ADDED"), "added by hand");
        EXPECT_EQ(variable(runtime, "REMOVED"), "(404)");

        // A file left in a form that cannot be read is neither replaced nor saved over.
        auto const broken = read_file(file) + "BROKEN line\n";
        row.edit(file, broken);
        auto refused = save("LATER", "later");
        EXPECT_EQ(refused.status, 500) << refused.body;
        EXPECT_NE(refused.body.find("cannot be read"), std::string::npos) << refused.body;
        EXPECT_EQ(read_file(file), broken);
        row.edit(file, broken.substr(0, broken.size() - std::string_view("BROKEN line\n").size()));
        EXPECT_EQ(save("LATER", "later").status, 200);
        EXPECT_EQ(env_file_entries(file).size(), 5u) << read_file(file);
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

}

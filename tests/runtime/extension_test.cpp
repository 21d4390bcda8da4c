/*
 * Drives a runtime process over HTTP to check how skills and agents are installed from local
 * folders, listed, replaced, edited and deleted. The fixture gives each test its own temporary
 * folder, a runtime that keeps its data inside it, and one open project. A test writes a source
 * folder, posts its path, and compares the reply with the catalogue and, where something must be
 * absent, with the data directory on disk. The steps of a test build on one another, so their
 * order counts.
 */
#include "runtime_harness.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    class Extensions : public ::testing::Test {
    protected:
        // The runtime is started first because opening the workspace goes through it, and the
        // project folder is made before it is opened.
        void SetUp() override
        {
            runtime.start();
            fs::create_directories(folder.path() / "project");
            workspace = open_workspace(runtime, folder.path() / "project");
        }

        /// A folder to install from, holding the definition and one resource.
        fs::path source(std::string const& name, std::string const& file, std::string const& text)
        {
            auto path = folder.path() / "sources" / name;
            // Also creates the folder above it, where the definition is written next.
            fs::create_directories(path / "resources");
            write_file(path / file, text);
            // This one file is the `resource_count` of 1 that the tests expect.
            write_file(path / "resources" / "notes.txt", "resource\n");
            return path;
        }

        // Returns the whole reply without checking it, because many callers expect a refusal. The
        // collection is the first part of the route, "skills" or "agents".
        HttpReply install(std::string const& collection, Json body)
        {
            return runtime.write("POST", "/" + collection + "/install/local", body);
        }

        // Declared before the runtime, whose data directory is built from its path. Members are
        // destroyed in reverse order, so the runtime goes before the folder that holds its data.
        TemporaryFolder folder;
        RuntimeProcess runtime { folder.path() / "data" };
        Workspace workspace;
    };

}

TEST_F(Extensions, SkillsInstallFromAFolderAndAskBeforeReplacing)
{
    auto path = source("Release Notes", "SKILL.md",
        "---\nname: Release Notes\ndescription: \"Writes release notes\"\n---\n# Release notes\nBody.\n");
    // A link that leads out of the source folder. The install has to succeed without it, and since
    // `/etc` exists, a copied link would be found by the `exists` check below.
    fs::create_symlink("/etc", path / "outside");
    // The blanks around the path must not keep it from being found.
    auto installed = install("skills", { { "scope", "global" }, { "source_path", " " + path.string() + " " } });
    ASSERT_EQ(installed.status, 200) << installed.body;
    EXPECT_EQ(installed.json, (Json { { "scope", "global" }, { "name", "Release Notes" } }));
    EXPECT_FALSE(fs::exists(runtime.data_dir() / "skills" / "global" / "Release Notes" / "outside"));

    auto catalog = runtime.get("/skills").json;
    ASSERT_EQ(catalog["global_skills"].size(), 1u);
    EXPECT_EQ(catalog["global_skills"][0],
        (Json { { "scope", "global" }, { "name", "Release Notes" }, { "description", "Writes release notes" },
            { "source", "local" }, { "status", "ready" }, { "error", "" }, { "resource_count", 1 }, { "git_url", "" },
            { "git_ref", "" }, { "git_subdirectory", "" } }));
    EXPECT_EQ(catalog["effective_skills"], catalog["global_skills"]);
    EXPECT_EQ(catalog["project_skills"], Json::array());

    // This version has no front matter, so its description has to come from the text: the first
    // line after the heading, "Second version."
    write_file(path / "SKILL.md", "# Release notes\nSecond version.\n");
    auto again = install("skills", { { "scope", "global" }, { "source_path", path.string() } });
    EXPECT_EQ(again.status, 409);
    EXPECT_NE(again.detail().get<std::string>().find("already exists"), std::string::npos) << again.body;
    // The refused install must leave the stored text as it was, which is why "Second" may not be
    // found in it.
    EXPECT_EQ(runtime.get("/skills/global/Release%20Notes").json["content"].get<std::string>().find("Second"),
        std::string::npos);
    auto replaced = install("skills", { { "scope", "global" }, { "source_path", path.string() }, { "replace", true } });
    EXPECT_EQ(replaced.status, 200) << replaced.body;
    EXPECT_EQ(runtime.get("/skills/global/Release%20Notes").json["content"], "# Release notes\nSecond version.\n");
    EXPECT_EQ(runtime.get("/skills").json["global_skills"][0]["description"], "Second version.");

    EXPECT_EQ(runtime.write("PUT", "/skills/global/Release%20Notes", Json { { "content", "edited" } }).status, 200);
    EXPECT_EQ(runtime.get("/skills/global/Release%20Notes").json["content"], "edited");
    EXPECT_EQ(runtime.write("POST", "/skills/global/Release%20Notes/open-directory").status, 200);
    // The folder opened is the installed copy in the data directory, not the source it came from.
    EXPECT_EQ(runtime.wait_for_opened(1),
        std::vector<std::string> { (runtime.data_dir() / "skills" / "global" / "Release Notes").string() });
    EXPECT_EQ(runtime.write("DELETE", "/skills/global/Release%20Notes").status, 200);
    EXPECT_EQ(runtime.get("/skills/global/Release%20Notes").status, 404);
    EXPECT_EQ(runtime.get("/skills").json["global_skills"], Json::array());
}

TEST_F(Extensions, ProjectSkillsShadowGlobalOnesAndBadRequestsAreRefused)
{
    auto global = source("lint", "SKILL.md", "Global lint\n");
    install("skills", { { "scope", "global" }, { "source_path", global.string() } });
    // Built by hand because `source` would put a second "lint" into the same folder and overwrite
    // the global one. The two need the same name for one to hide the other.
    auto local = folder.path() / "sources" / "project" / "lint";
    fs::create_directories(local);
    write_file(local / "SKILL.md", "Project lint\n");
    auto installed = install("skills",
        { { "scope", "project" }, { "source_path", local.string() }, { "project_id", workspace.project_id } });
    ASSERT_EQ(installed.status, 200) << installed.body;

    auto catalog = runtime.get("/skills?project_id=" + workspace.project_id).json;
    // The hidden skill stays in the list of its own scope and changes its status; it is left out
    // of the effective list alone.
    EXPECT_EQ(catalog["global_skills"][0]["status"], "shadowed");
    ASSERT_EQ(catalog["effective_skills"].size(), 1u);
    EXPECT_EQ(catalog["effective_skills"][0]["scope"], "project");
    EXPECT_EQ(runtime.get("/skills/project/lint?project_id=" + workspace.project_id).json["content"], "Project lint\n");
    // A project skill cannot be found without knowing the project, so the same route without
    // `project_id` is refused.
    EXPECT_EQ(runtime.get("/skills/project/lint").status, 422);

    auto empty = folder.path() / "sources" / "empty";
    fs::create_directories(empty);
    struct Refused {
        Json body;
        int status;
    };
    // 422 is for a request that cannot be used as it stands: a folder without a definition or a
    // relative path. 404 is for something named that does not exist: a folder, a scope or a
    // project. The last two use the good global source, so the scope or the project must be the
    // cause.
    for (auto const& [body, status] : { Refused { { { "scope", "global" }, { "source_path", empty.string() } }, 422 },
             Refused { { { "scope", "global" }, { "source_path", "relative/path" } }, 422 },
             Refused { { { "scope", "global" }, { "source_path", (folder.path() / "missing").string() } }, 404 },
             Refused { { { "scope", "team" }, { "source_path", global.string() } }, 404 },
             Refused {
                 { { "scope", "project" }, { "source_path", global.string() }, { "project_id", "missing" } }, 404 } }) {
        auto reply = install("skills", body);
        EXPECT_EQ(reply.status, status) << body.dump() << ": " << reply.body;
    }

    auto git = runtime.write(
        "POST", "/skills/install/git", Json { { "scope", "global" }, { "url", "https://git.test/skills.git" } });
    EXPECT_EQ(git.status, 501);
    EXPECT_NE(git.detail().get<std::string>().find("does not clone git"), std::string::npos);
    // The skill came from a local folder and has no git source to refresh from.
    EXPECT_EQ(runtime.write("POST", "/skills/global/lint/refresh", Json::object()).status, 409);
    // Decoded, the name would be `../../.env`, a path out of the skill's folder; it must count as
    // a skill that does not exist.
    EXPECT_EQ(runtime.get("/skills/global/..%2F..%2F.env").status, 404);

    // Deleting the project deletes its skills.
    ASSERT_EQ(runtime.write("DELETE", "/projects/" + workspace.project_id).status, 200);
    EXPECT_FALSE(fs::exists(runtime.data_dir() / "skills" / "project" / workspace.project_id));
    // With the project's skill gone, nothing hides the global one any more.
    EXPECT_EQ(runtime.get("/skills").json["global_skills"][0]["status"], "ready");
}

TEST_F(Extensions, AFolderOfTooManyEntriesIsRefusedEvenWhenTheyAreEmptyFolders)
{
    auto path = folder.path() / "sources" / "hollow";
    fs::create_directories(path);
    write_file(path / "SKILL.md", "# Hollow\n");
    // 999 folders and `SKILL.md` make exactly 1000 entries, the most that is accepted. The folders
    // are empty, so their number and not their size decides.
    for (int i = 0; i < 999; ++i)
        fs::create_directory(path / ("folder-" + std::to_string(i)));
    auto at_limit = install("skills", { { "scope", "global" }, { "source_path", path.string() } });
    EXPECT_EQ(at_limit.status, 200) << "1000 entries, the definition included: " << at_limit.body;

    fs::create_directory(path / "one-more");
    // Replacing is allowed here so that the refusal comes from the 1001st entry; without it the
    // name already installed would give 409.
    auto refused = install("skills", { { "scope", "global" }, { "source_path", path.string() }, { "replace", true } });
    EXPECT_EQ(refused.status, 413) << refused.body;
    EXPECT_NE(refused.body.find("files and folders"), std::string::npos) << refused.body;
    EXPECT_FALSE(fs::exists(runtime.data_dir() / "skills" / "global" / "hollow" / "one-more"))
        << "the installed item stays as it was";
}

TEST_F(Extensions, AgentsResolvePrecedenceAndKeepTheBuiltInScopeReadOnly)
{
    auto catalog = runtime.get("/agents").json;
    // Nothing has been installed yet, so the built-in agent is the one in effect.
    ASSERT_EQ(catalog["distribution_agents"].size(), 1u);
    EXPECT_EQ(catalog["distribution_agents"][0]["name"], "general-purpose");
    EXPECT_EQ(catalog["distribution_agents"][0]["effective"], true);
    EXPECT_FALSE(runtime.get("/agents/distribution/general-purpose").json["content"].get<std::string>().empty());

    // Has the built-in agent's name on purpose, so that installing it globally overrides that one.
    auto path = source(
        "general-purpose", "AGENT.md", "---\ndescription: Our own helper\nversion: 2.1.0\n---\nDo the work.\n");
    auto installed = install("agents", { { "scope", "global" }, { "source_path", path.string() } });
    ASSERT_EQ(installed.status, 200) << installed.body;
    EXPECT_EQ(installed.json["version"], "2.1.0");
    EXPECT_EQ(installed.json["effective"], true) << "the reply says what the catalogue says";
    EXPECT_EQ(installed.json["overrides"], "distribution");
    EXPECT_EQ(installed.json["content_hash"].get<std::string>().size(), 64u);
    EXPECT_EQ(installed.json["resource_count"], 1);

    // Read again with the project, which has no agent of this name, so the global one wins over
    // the built-in.
    catalog = runtime.get("/agents?project_id=" + workspace.project_id).json;
    EXPECT_EQ(catalog["global_agents"][0]["effective"], true);
    EXPECT_EQ(catalog["global_agents"][0]["overrides"], "distribution");
    // The built-in agent stays listed and names the scope that took its place.
    EXPECT_EQ(catalog["distribution_agents"][0]["effective"], false);
    EXPECT_EQ(catalog["distribution_agents"][0]["overridden_by"], "global");
    ASSERT_EQ(catalog["effective_agents"].size(), 1u);
    EXPECT_EQ(catalog["effective_agents"][0]["description"], "Our own helper");

    // Both changes are refused even while the agent is overridden.
    EXPECT_EQ(runtime.write("DELETE", "/agents/distribution/general-purpose").status, 409);
    EXPECT_EQ(runtime.write("PUT", "/agents/distribution/general-purpose", Json { { "content", "x" } }).status, 409);
    // This 409 has another cause: the global agent exists by now and the request does not ask to
    // replace it.
    EXPECT_EQ(install("agents", { { "scope", "global" }, { "source_path", path.string() } }).status, 409);
}

}

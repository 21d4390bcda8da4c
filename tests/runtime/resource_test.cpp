#include "runtime_harness.h"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace qm::test {

namespace {

    class Resources : public ::testing::Test {
    protected:
        void SetUp() override
        {
            runtime.start();
            workspace = open_workspace(runtime, root);
            fs::create_directories(root / "site" / "css");
            write_file(
                root / "site" / "index.html", "<!doctype html><link rel=stylesheet href=css/app.css><p>Hello</p>");
            write_file(root / "site" / "css" / "app.css", "p { color: teal; }");
            fs::create_directories(folder.path() / "outside");
            write_file(folder.path() / "outside" / "secret.txt", "secret");
            fs::create_directory_symlink(folder.path() / "outside", root / "link-out");
            fs::create_symlink(folder.path() / "outside" / "secret.txt", root / "secret-link.txt");
            fs::create_symlink(root / "README.md", root / "readme-link.md");
        }

        std::string resources(std::string const& what) const
        {
            return "/projects/" + workspace.project_id + "/resources" + what;
        }

        // What a preview web view shows for a page address the page builds.
        HttpReply preview(std::string const& path, httplib::Headers headers = {}) const
        {
            return runtime.open_preview(path, std::move(headers));
        }

        std::string preview_target(std::string const& path) const
        {
            return "/projects/" + workspace.project_id + "/resources/preview/" + path;
        }

        std::string local_target(fs::path const& path) const { return "/local-preview/preview" + path.string(); }

        TemporaryFolder folder;
        fs::path root = folder.path() / "project";
        RuntimeProcess runtime { folder.path() / "data" };
        Workspace workspace;
    };

}

TEST_F(Resources, PathsLeadingOutOfTheProjectAreRefused)
{
    std::vector<std::string> escapes { "../outside/secret.txt", "site/../../outside/secret.txt", "link-out/secret.txt",
        "secret-link.txt", "link-out" };
    for (auto const& path : escapes) {
        auto encoded = httplib::detail::encode_query_param(path);
        EXPECT_EQ(runtime.get(resources("/metadata?path=" + encoded)).status, 403) << path;
        EXPECT_EQ(runtime.get(resources("/content?path=" + encoded)).status, 403) << path;
        EXPECT_EQ(runtime.get(resources("/blob?path=" + encoded)).status, 403) << path;
        EXPECT_EQ(runtime.write("DELETE", resources("?path=" + encoded)).status, 403) << path;
        EXPECT_EQ(runtime.get("/projects/" + workspace.project_id + "/tree?path=" + encoded + "&offset=0").status, 403)
            << path;
    }
    auto outside = httplib::detail::encode_query_param((folder.path() / "outside" / "secret.txt").string());
    EXPECT_EQ(runtime.get(resources("/metadata?path=" + outside)).status, 403)
        << "metadata also takes absolute paths, inside the project only";
    EXPECT_EQ(runtime.get(resources("/content?path=" + outside)).status, 400)
        << "other routes take project-relative paths only";
    EXPECT_EQ(runtime
                  .write("PUT", resources("/content"),
                      Json { { "path", "secret-link.txt" }, { "content", "x" }, { "expected_revision", "" } })
                  .status,
        403);
    EXPECT_EQ(read_file(folder.path() / "outside" / "secret.txt"), "secret");
    EXPECT_EQ(preview("/projects/" + workspace.project_id + "/resources/preview/link-out/secret.txt").status, 403);
    EXPECT_EQ(preview("/projects/" + workspace.project_id + "/resources/preview/site/%2E%2E/%2E%2E/outside/secret.txt")
                  .status,
        403);
    fs::create_directory(root / "linked-site");
    fs::create_symlink(folder.path() / "outside" / "secret.txt", root / "linked-site" / "index.html");
    auto linked_index = preview("/projects/" + workspace.project_id + "/resources/preview/linked-site/");
    EXPECT_EQ(linked_index.status, 403) << "a folder's index page that links out of the project";
    EXPECT_EQ(linked_index.body.find("secret"), std::string::npos);

    auto inside_link = runtime.get(resources("/content?path=readme-link.md"));
    EXPECT_EQ(inside_link.status, 200) << "a link that stays inside the project is fine";
    auto through_link = runtime.write("PUT", resources("/content"),
        Json { { "path", "readme-link.md" }, { "content", "via link\n" },
            { "expected_revision", inside_link.json["revision"] } });
    EXPECT_EQ(through_link.status, 200) << through_link.body;
    EXPECT_EQ(read_file(root / "README.md"), "via link\n") << "a write through a link changes its target";
    EXPECT_TRUE(fs::is_symlink(root / "readme-link.md"));
    auto absolute = runtime.get(
        resources("/metadata?path=" + httplib::detail::encode_query_param((root / "site" / "index.html").string())));
    EXPECT_EQ(absolute.status, 200);
    EXPECT_EQ(absolute.json["path"], "site/index.html");
}

TEST_F(Resources, TheTreeListsOneFolderPageByPage)
{
    auto top = runtime.get("/projects/" + workspace.project_id + "/tree?path=&offset=0").json;
    std::vector<std::string> names;
    for (auto const& item : top["items"])
        names.push_back(item["name"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string> { "site", "README.md", "readme-link.md" }))
        << "folders first; links out of the project are not listed";
    EXPECT_TRUE(top["next_offset"].is_null());
    EXPECT_EQ(runtime.get("/projects/" + workspace.project_id + "/tree?path=site&offset=0").json["items"][0]["path"],
        "site/css");

    fs::create_directories(root / "many");
    for (int i = 0; i < 205; ++i)
        write_file(root / "many" / ("file-" + std::to_string(1000 + i) + ".txt"), "x");
    auto page = runtime.get("/projects/" + workspace.project_id + "/tree?path=many&offset=0").json;
    EXPECT_EQ(page["items"].size(), 200u);
    auto rest = runtime
                    .get("/projects/" + workspace.project_id
                        + "/tree?path=many&offset=" + std::to_string(page["next_offset"].get<int>()))
                    .json;
    EXPECT_EQ(rest["items"].size(), 5u);
    EXPECT_TRUE(rest["next_offset"].is_null());

    write_file(root / "many" / "file-0999.txt", "x");
    auto changed = runtime.get("/projects/" + workspace.project_id + "/tree?path=many&offset=0").json;
    EXPECT_EQ(changed["items"][0]["name"], "file-0999.txt") << "a folder that changed is read again";
}

TEST_F(Resources, AWriteNeedsTheRevisionItWasBasedOn)
{
    auto loaded = runtime.get(resources("/content?path=README.md")).json;
    EXPECT_EQ(loaded["content"], "# Sample project\n\nFirst line of the readme.\n");
    EXPECT_EQ(loaded["encoding"], "utf-8");
    auto saved = runtime.write("PUT", resources("/content"),
        Json { { "path", "README.md" }, { "content", "edited\n" }, { "expected_revision", loaded["revision"] } });
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_NE(saved.json["revision"], loaded["revision"]);
    EXPECT_EQ(read_file(root / "README.md"), "edited\n");

    auto stale = runtime.write("PUT", resources("/content"),
        Json { { "path", "README.md" }, { "content", "lost\n" }, { "expected_revision", loaded["revision"] } });
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(read_file(root / "README.md"), "edited\n");

    write_file(root / "README.md", "changed on disk\n");
    auto behind = runtime.write("PUT", resources("/content"),
        Json { { "path", "README.md" }, { "content", "x\n" }, { "expected_revision", saved.json["revision"] } });
    EXPECT_EQ(behind.status, 409) << "a change made outside the editor makes the revision stale too";

    write_file(root / "bom.txt", "\xEF\xBB\xBFwith mark");
    auto marked = runtime.get(resources("/content?path=bom.txt")).json;
    EXPECT_EQ(marked["encoding"], "utf-8-sig");
    EXPECT_EQ(marked["content"], "with mark");
    runtime.write("PUT", resources("/content"),
        Json { { "path", "bom.txt" }, { "content", "new" }, { "expected_revision", marked["revision"] } });
    EXPECT_EQ(read_file(root / "bom.txt"), "\xEF\xBB\xBFnew");

    // Neither UTF-8, nor marked UTF-16, nor GB18030 (0x80 and 0xFF begin no GB18030 character).
    write_file(root / "binary.bin", std::string("\x80\xff\x00\x01", 4));
    auto binary = runtime.get(resources("/content?path=binary.bin"));
    EXPECT_EQ(binary.status, 422);
    EXPECT_NE(binary.body.find("is not UTF-8 text"), std::string::npos) << binary.body;
    // Four bytes shaped like a character but past U+10FFFF are not UTF-8 either.
    write_file(root / "beyond.txt", "\xF4\x90\x80\x80");
    EXPECT_EQ(runtime.get(resources("/content?path=beyond.txt")).status, 422);
}

TEST_F(Resources, UnicodeAndChineseEncodingsAreReadAndSavedInTheirOwnBytes)
{
    struct Case {
        std::string file;
        std::string bytes;
        std::string content;
        std::string encoding;
        std::string edited;
        std::string saved;
    };
    std::vector<Case> cases {
        { "le.txt", std::string("\xFF\xFEh\0i\0\x2D\x4E", 8), "hi\u4E2D", "utf-16", "\u65B0",
            std::string("\xFF\xFE\xB0\x65", 4) },
        { "be.txt", std::string("\xFE\xFF\0h", 4), "h", "utf-16", "ok", std::string("\xFE\xFF\0o\0k", 6) },
        { "gb.md", "\xD6\xD0\xCE\xC4 ok", "\u4E2D\u6587 ok", "gb18030", "\u65B0\u6587", "\xD0\xC2\xCE\xC4" },
    };
    for (auto const& item : cases) {
        write_file(root / item.file, item.bytes);
        auto loaded = runtime.get(resources("/content?path=" + item.file));
        ASSERT_EQ(loaded.status, 200) << item.file << loaded.body;
        EXPECT_EQ(loaded.json["content"], item.content) << item.file;
        EXPECT_EQ(loaded.json["encoding"], item.encoding) << item.file;
        auto saved = runtime.write("PUT", resources("/content"),
            Json {
                { "path", item.file }, { "content", item.edited }, { "expected_revision", loaded.json["revision"] } });
        ASSERT_EQ(saved.status, 200) << item.file << saved.body;
        EXPECT_EQ(read_file(root / item.file), item.saved) << item.file;
        auto stale = runtime.write("PUT", resources("/content"),
            Json { { "path", item.file }, { "content", "x" }, { "expected_revision", loaded.json["revision"] } });
        EXPECT_EQ(stale.status, 409) << item.file;
    }

    // A character outside the two-byte range takes GB18030's four-byte form and comes back whole.
    auto gb = runtime.get(resources("/content?path=gb.md")).json;
    auto emoji = runtime.write("PUT", resources("/content"),
        Json { { "path", "gb.md" }, { "content", "\U0001F600 \u4E2D" }, { "expected_revision", gb["revision"] } });
    ASSERT_EQ(emoji.status, 200) << emoji.body;
    EXPECT_EQ(read_file(root / "gb.md").size(), 7U);
    auto reread = runtime.get(resources("/content?path=gb.md")).json;
    EXPECT_EQ(reread["content"], "\U0001F600 \u4E2D");
    EXPECT_EQ(reread["encoding"], "gb18030");

    write_file(root / "odd.txt", std::string("\xFF\xFEh", 3));
    EXPECT_EQ(runtime.get(resources("/content?path=odd.txt")).status, 422) << "half a UTF-16 character is no text";
}

TEST_F(Resources, OfConcurrentSavesOfOneRevisionExactlyOneSucceeds)
{
    auto revision = runtime.get(resources("/content?path=README.md")).json["revision"];
    auto token = runtime.token();
    std::vector<int> statuses(20);
    std::vector<std::thread> savers;
    for (std::size_t index = 0; index < statuses.size(); ++index) {
        savers.emplace_back([&, index] {
            statuses[index] = runtime
                                  .request("PUT", resources("/content"),
                                      Json { { "path", "README.md" }, { "content", fmt::format("save {}\n", index) },
                                          { "expected_revision", revision } },
                                      { { TOKEN_HEADER, token } })
                                  .status;
        });
    }
    for (auto& saver : savers)
        saver.join();
    EXPECT_EQ(std::ranges::count(statuses, 200), 1);
    EXPECT_EQ(std::ranges::count(statuses, 409), 19);
    auto winner = std::ranges::find(statuses, 200) - statuses.begin();
    EXPECT_EQ(read_file(root / "README.md"), fmt::format("save {}\n", winner));
}

TEST_F(Resources, RenameAndDeleteStayInTheProject)
{
    auto renamed = runtime.write(
        "POST", resources("/rename"), Json { { "path", "site/index.html" }, { "new_name", "home.html" } });
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(renamed.json, (Json { { "path", "site/home.html" }, { "name", "home.html" } }));
    EXPECT_TRUE(fs::exists(root / "site" / "home.html"));
    for (auto bad_name : { "../escape.html", "a/b", "a\\b", "..\\escape.html", "..", ".", "" })
        EXPECT_EQ(
            runtime.write("POST", resources("/rename"), Json { { "path", "site/home.html" }, { "new_name", bad_name } })
                .status,
            422)
            << bad_name;
    EXPECT_EQ(runtime.write("POST", resources("/rename"), Json { { "path", "site/home.html" }, { "new_name", "css" } })
                  .status,
        409);

    EXPECT_EQ(runtime.write("DELETE", resources("?path=site")).status, 200);
    EXPECT_FALSE(fs::exists(root / "site"));
    EXPECT_EQ(runtime.write("DELETE", resources("?path=.")).status, 400);
    EXPECT_EQ(runtime.get(resources("/metadata?path=site")).status, 404);
    EXPECT_TRUE(fs::exists(root / "README.md"));
}

namespace {

    // What every previewed site is held to.
    constexpr std::string_view SITE_POLICY
        = "sandbox allow-scripts allow-forms allow-popups allow-modals allow-downloads allow-same-origin; "
          "default-src 'self' https:; script-src 'self' 'unsafe-inline' 'unsafe-eval' blob: https:; "
          "style-src 'self' 'unsafe-inline' https:; img-src 'self' data: blob: https:; font-src 'self' data: https:; "
          "media-src 'self' data: blob: https:; connect-src 'self' https: wss:; worker-src 'self' blob:; "
          "frame-src 'self' data: blob: https:; object-src 'none'; form-action 'self' https:; base-uri 'self'; "
          "frame-ancestors 'self'";

    // The sources of each directive of a policy, by directive name.
    std::map<std::string, std::vector<std::string>> policy_directives(std::string const& policy)
    {
        std::map<std::string, std::vector<std::string>> directives;
        std::istringstream entries(policy);
        for (std::string entry; std::getline(entries, entry, ';');) {
            std::istringstream words(entry);
            std::string name;
            words >> name;
            for (std::string source; words >> source;)
                directives[name].push_back(source);
        }
        return directives;
    }

}

TEST_F(Resources, TheSharedPreviewHostSendsEachPageOnToItsOwnSite)
{
    auto const port = std::to_string(runtime.port());
    auto const shared = httplib::Headers { { "Host", "localhost:" + port }, { "Origin", "" } };
    auto const page_target = preview_target("site/index.html?v=1");
    auto sent = runtime.request("GET", page_target, std::nullopt, shared);
    EXPECT_EQ(sent.status, 307);
    EXPECT_EQ(sent.header("Location"), "http://p-" + workspace.project_id + ".localhost:" + port + page_target);
    EXPECT_EQ(sent.body.find("Hello"), std::string::npos) << "the shared host serves no file itself";
    EXPECT_EQ(sent.header("Content-Security-Policy"), "sandbox; default-src 'none'");

    auto page = preview(page_target);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("Content-Security-Policy"), SITE_POLICY);
    EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(preview(preview_target("site/css/app.css")).header("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(preview(preview_target("site/")).body, page.body) << "a folder is served as its index page";
    EXPECT_EQ(
        runtime.request("GET", "/projects/no-such-project/resources/preview/index.html", std::nullopt, shared).status,
        404);

    // A local file's folder becomes a site of its own, under a token that names it for this process.
    fs::create_directories(folder.path() / "notes");
    write_file(folder.path() / "notes" / "index.html", "<p>Notes</p>");
    auto local_site_of = [&](fs::path const& path) {
        auto reply = runtime.request("GET", local_target(path), std::nullopt, shared);
        EXPECT_EQ(reply.status, 307) << path;
        auto location = reply.header("Location");
        std::smatch match;
        EXPECT_TRUE(std::regex_match(
            location, match, std::regex("http://(l-[0-9a-f]{32}\\.localhost:" + port + ")(/local-preview/preview/.*)")))
            << location;
        EXPECT_EQ(match.size() == 3 ? match[2].str() : "", local_target(path));
        return match.size() == 3 ? match[1].str() : "";
    };
    auto site = local_site_of(root / "site" / "index.html");
    EXPECT_EQ(local_site_of(root / "site" / "index.html"), site) << "a folder keeps its site";
    EXPECT_EQ(local_site_of(root / "site"), site) << "a folder opened as its index page";
    auto other_site = local_site_of(folder.path() / "notes" / "index.html");
    EXPECT_NE(other_site, site);
    auto local_page = preview(local_target(root / "site" / "index.html"));
    EXPECT_EQ(local_page.status, 200);
    EXPECT_EQ(local_page.body, page.body);
    EXPECT_EQ(local_page.header("Content-Security-Policy"), SITE_POLICY);

    // A local site serves the folder of the file that was opened, and nothing beside it.
    auto on_site = [&](std::string const& host, fs::path const& path) {
        return runtime.request("GET", local_target(path), std::nullopt, { { "Host", host }, { "Origin", "" } });
    };
    EXPECT_EQ(on_site(site, root / "site" / "css" / "app.css").status, 200);
    EXPECT_EQ(on_site(site, root / "README.md").status, 404) << "beside the opened file's folder";
    EXPECT_EQ(on_site(site, folder.path() / "notes" / "index.html").status, 404) << "another opened folder";
    EXPECT_EQ(on_site(other_site, folder.path() / "notes" / "index.html").status, 200);
    EXPECT_EQ(on_site("l-" + std::string(32, '0') + ".localhost:" + port, root / "site" / "index.html").status, 404)
        << "a token that names no folder";

    // Only pages opened directly are sent on: a page cannot make another folder a site.
    auto asked_by_a_page = shared;
    asked_by_a_page.emplace("Sec-Fetch-Site", "cross-site");
    asked_by_a_page.emplace("Sec-Fetch-Dest", "document");
    EXPECT_EQ(runtime.request("GET", local_target(root / "README.md"), std::nullopt, asked_by_a_page).status, 403);
    EXPECT_EQ(runtime.request("GET", page_target, std::nullopt, asked_by_a_page).status, 403);

    for (auto path : { "/runtime/request-token", "/projects", "/health" }) {
        auto api = runtime.request("GET", path, std::nullopt, shared);
        EXPECT_EQ(api.status, 404) << path << " is not served on the preview host";
        EXPECT_FALSE(api.json.contains("token"));
    }
    EXPECT_EQ(runtime.get(preview_target("site/index.html")).status, 404) << "previews are not served on the API host";
}

TEST_F(Resources, ASiteLoadsItsPartsFromItselfAndFromRemoteServersAlone)
{
    auto policy = policy_directives(preview(preview_target("site/index.html")).header("Content-Security-Policy"));
    for (auto directive : { "default-src", "script-src", "style-src", "img-src", "font-src", "media-src", "connect-src",
             "worker-src", "frame-src", "object-src", "form-action", "base-uri", "frame-ancestors" }) {
        ASSERT_TRUE(policy.contains(directive)) << directive;
        for (auto const& source : policy[directive]) {
            // Another loopback origin (another site, the shared host, the API, a local service) can
            // only be named by a host or by a scheme that is not https: or wss:.
            bool allowed = source == "'self'" || source == "'none'" || source == "https:" || source == "data:"
                || source == "blob:" || source == "'unsafe-inline'" || source == "'unsafe-eval'"
                || (source == "wss:" && std::string(directive) == "connect-src");
            EXPECT_TRUE(allowed) << directive << " " << source;
        }
    }
    EXPECT_EQ(policy["connect-src"], (std::vector<std::string> { "'self'", "https:", "wss:" }))
        << "a site calls public APIs over https: and wss:";
    EXPECT_EQ(policy["object-src"], std::vector<std::string> { "'none'" });
    EXPECT_EQ(policy["base-uri"], std::vector<std::string> { "'self'" });

    // Fetch metadata where the engine sends it: no other site's page includes a previewed file.
    auto const port = std::to_string(runtime.port());
    auto const site = "p-" + workspace.project_id + ".localhost:" + port;
    auto const local_site = [&] {
        auto location = runtime
                            .request("GET", local_target(root / "site" / "index.html"), std::nullopt,
                                { { "Host", "localhost:" + port }, { "Origin", "" } })
                            .header("Location");
        return location.substr(7, location.find('/', 7) - 7);
    }();
    struct FetchCase {
        std::string site;
        std::string dest;
        int status;
    };
    std::vector<FetchCase> const cases {
        { "same-origin", "script", 200 },
        { "same-origin", "empty", 200 },
        { "none", "document", 200 },
        { "", "", 200 },
        { "cross-site", "document", 200 },
        { "cross-site", "script", 403 },
        { "cross-site", "image", 403 },
        { "cross-site", "style", 403 },
        { "cross-site", "iframe", 403 },
        { "cross-site", "empty", 403 },
        { "same-site", "script", 403 },
    };
    for (auto const& [host, target] : { std::pair { site, preview_target("site/css/app.css") },
             std::pair { local_site, local_target(root / "site" / "css" / "app.css") } }) {
        for (auto const& row : cases) {
            httplib::Headers headers { { "Host", host }, { "Origin", "" } };
            if (!row.site.empty()) {
                headers.emplace("Sec-Fetch-Site", row.site);
                headers.emplace("Sec-Fetch-Dest", row.dest);
            }
            auto reply = runtime.request("GET", target, std::nullopt, headers);
            EXPECT_EQ(reply.status, row.status) << host << " " << row.site << " " << row.dest;
            EXPECT_EQ(reply.body.find("teal") != std::string::npos, row.status == 200) << host << " " << row.site;
        }
    }
}

TEST_F(Resources, PreviewsServeDotFoldersButNeverDotFilesNorTheFoldersOfKeys)
{
    struct EntryCase {
        std::string path;
        bool served;
    };
    std::vector<EntryCase> const cases {
        { ".vitepress/dist/index.html", true },
        { ".output/public/index.html", true },
        { ".github/logo.png", true },
        { ".well-known/security.txt", true },
        { ".env", false },
        { ".env.local", false },
        { ".npmrc", false },
        { "site/.env", false },
        { ".vitepress/dist/.nojekyll", false },
        { ".git/config", false },
        { ".ssh/id_ed25519", false },
        { ".aws/credentials", false },
        { ".gnupg/secring.gpg", false },
        { ".kube/config", false },
        { ".docker/config.json", false },
        { "site/.git/HEAD", false },
    };
    for (auto const& row : cases) {
        fs::create_directories((root / row.path).parent_path());
        write_file(root / row.path, "never-shown-unless-served " + row.path);
    }
    fs::create_symlink(root / ".env", root / "site" / "env.txt");
    fs::create_directory_symlink(root / ".ssh", root / "site" / "keys");

    for (auto const& row : cases) {
        for (auto const& target : { preview_target(row.path), local_target(root / row.path) }) {
            auto reply = preview(target);
            EXPECT_EQ(reply.status, row.served ? 200 : 404) << target;
            EXPECT_EQ(reply.body.find("never-shown") != std::string::npos, row.served) << target;
        }
    }
    for (auto path : { "site/env.txt", "site/keys/id_ed25519" }) {
        EXPECT_EQ(preview(preview_target(path)).status, 404) << path << ": a link to a secret is refused too";
        EXPECT_EQ(preview(local_target(root / path)).status, 404) << path;
    }
}

TEST_F(Resources, APreviewedSiteReadsItsOwnFilesAndNeverItsProjectsSecrets)
{
    write_file(root / "site" / "data.json", R"({"ok": true})");
    write_file(root / ".env", "SECRET_TOKEN=never-shown-1234");
    fs::create_directories(root / ".git");
    write_file(root / ".git" / "config", "[remote] url = https://user:never-shown-1234@git.test");
    fs::create_directories(root / ".ssh");
    write_file(root / ".ssh" / "x", "never-shown-1234");
    fs::create_symlink(root / ".env", root / "site" / "env.txt");
    auto other = open_workspace(runtime, folder.path() / "other");

    auto const port = std::to_string(runtime.port());
    auto const site_host = "p-" + workspace.project_id + ".localhost:" + port;
    auto const shared_host = "localhost:" + port;
    auto const site_origin = "http://" + site_host;
    auto const own = [&](std::string const& path) { return preview_target(path); };
    struct PreviewCase {
        std::string what;
        std::string host;
        std::string path;
        std::string origin;
        int status;
    };
    std::vector<PreviewCase> cases {
        { "the site's own data", site_host, own("site/data.json"), "", 200 },
        { "the site's own data, asked by its own origin", site_host, own("site/data.json"), site_origin, 200 },
        { "a sandboxed page (opaque origin) on the site's host", site_host, own("site/data.json"), "null", 403 },
        { "a sandboxed page (opaque origin) on the shared host", shared_host, own("site/data.json"), "null", 403 },
        { "a sandboxed page reading a local file", shared_host, local_target(root / "site" / "data.json"), "null",
            403 },
        { "another site's origin", site_host, own("site/data.json"),
            "http://p-" + other.project_id + ".localhost:" + port, 403 },
        { "the shared host's origin", site_host, own("site/data.json"), "http://" + shared_host, 403 },
        { ".env", site_host, own(".env"), "", 404 },
        { ".git/config", site_host, own(".git/config"), "", 404 },
        { ".ssh/x", site_host, own(".ssh/x"), "", 404 },
        { ".env on the shared host", shared_host, own(".env"), "", 404 },
        { ".git/config on the shared host", shared_host, own(".git/config"), "", 404 },
        { ".ssh/x on the shared host", shared_host, own(".ssh/x"), "", 404 },
        { ".env asked by its own site", site_host, own(".env"), site_origin, 404 },
        { "a link to .env", site_host, own("site/env.txt"), "", 404 },
        { "a local .env", shared_host, local_target(root / ".env"), "", 404 },
        { "a local .git/config", shared_host, local_target(root / ".git" / "config"), "", 404 },
        { "another project on this site's host", site_host,
            "/projects/" + other.project_id + "/resources/preview/README.md", "", 404 },
        { "local files on a site's host", site_host, local_target(root / "README.md"), "", 404 },
        { "the API on a site's host", site_host, "/runtime/request-token", "", 404 },
        { "a site's host with another port", "p-" + workspace.project_id + ".localhost:1", own("site/data.json"), "",
            403 },
        { "a site's host that names no project id", "p-A_B.localhost:" + port, own("site/data.json"), "", 403 },
    };
    for (auto const& row : cases) {
        // The shared host's answers are followed to the site they send a page on to, as a web view would.
        auto reply = row.host == shared_host
            ? runtime.open_preview(row.path, { { "Origin", row.origin } })
            : runtime.request("GET", row.path, std::nullopt, { { "Host", row.host }, { "Origin", row.origin } });
        EXPECT_EQ(reply.status, row.status) << row.what << ": " << reply.body;
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "") << row.what;
        EXPECT_EQ(reply.body.find("never-shown"), std::string::npos) << row.what;
    }

    EXPECT_EQ(preview(own("site/data.json"), { { "Origin", "https://evil.example" } }).status, 403);
    EXPECT_EQ(runtime.request("GET", "/runtime/request-token", std::nullopt, { { "Origin", "null" } }).status, 403)
        << "never on the API host";
}

TEST_F(Resources, RepliesGoOutAsTheyAreWhateverEncodingTheClientAccepts)
{
    write_file(root / "notes.txt", std::string(100'000, 'n'));
    httplib::Headers const accepting { { "Accept-Encoding", "br, gzip, deflate" } };
    struct Case {
        std::string what;
        HttpReply reply;
    };
    std::vector<Case> const cases {
        { "JSON from the API", runtime.request("GET", "/health", std::nullopt, accepting) },
        { "a text file", runtime.request("GET", resources("/blob?path=notes.txt"), std::nullopt, accepting) },
        { "a previewed page",
            preview("/projects/" + workspace.project_id + "/resources/preview/site/index.html", accepting) },
    };
    for (auto const& [what, reply] : cases) {
        EXPECT_EQ(reply.status, 200) << what;
        EXPECT_FALSE(reply.headers.contains("Content-Encoding")) << what << " was compressed";
    }
    EXPECT_EQ(cases[1].reply.body, std::string(100'000, 'n'));
}

TEST_F(Resources, BlobsCarryTheMediaTypeOfTheirExtension)
{
    write_file(root / "image.png", SMALL_PNG);
    write_file(root / "page.html", "<script>alert(1)</script>");
    write_file(root / "unknown.xyz", "data");
    auto image = runtime.get(resources("/blob?path=image.png"));
    EXPECT_EQ(image.body, SMALL_PNG);
    EXPECT_EQ(image.header("Content-Type"), "image/png");
    EXPECT_EQ(image.header("Cache-Control"), "no-cache");
    EXPECT_EQ(runtime.get(resources("/blob?path=unknown.xyz")).header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(runtime.get(resources("/blob?path=page.html")).header("X-Content-Type-Options"), "nosniff");

    auto local = runtime.get(
        "/local-preview/metadata?path=" + httplib::detail::encode_query_param((folder.path() / "outside").string()));
    EXPECT_EQ(local.json,
        (Json { { "name", "outside" }, { "path", (folder.path() / "outside").string() }, { "kind", "directory" } }));
    EXPECT_EQ(runtime
                  .get("/local-preview/content?path="
                      + httplib::detail::encode_query_param((folder.path() / "outside" / "secret.txt").string()))
                  .json["content"],
        "secret");
    EXPECT_EQ(runtime.get("/local-preview/metadata?path=relative").status, 400);

    auto snapshot
        = runtime.write("POST", "/conversations/" + workspace.conversation_id + "/attachments/from-project-image",
            Json { { "project_id", workspace.project_id }, { "path", "image.png" } });
    ASSERT_EQ(snapshot.status, 200) << snapshot.body;
    EXPECT_EQ(snapshot.json["kind"], "image");
    EXPECT_EQ(snapshot.json["width"], 3);
    EXPECT_EQ(snapshot.json["height"], 2);
    EXPECT_EQ(runtime.get("/attachments/" + snapshot.json["id"].get<std::string>() + "/blob").body, SMALL_PNG);
}

TEST_F(Resources, BlobsThatCouldRunScriptsAreServedUnderAnEmptySandbox)
{
    struct BlobCase {
        char const* name;
        std::string content;
        bool sandboxed;
    };
    std::vector<BlobCase> cases {
        { "page.html", "<script>fetch('/runtime/request-token')</script>", true },
        { "drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>", true },
        { "feed.xml", "<?xml version='1.0'?><a/>", true },
        { "notes.txt", "text", true },
        { "unknown.xyz", "data", true },
        { "image.png", SMALL_PNG, false },
        { "paper.pdf", "%PDF-1.4", false },
        { "song.mp3", "ID3", false },
        { "clip.mp4", "....ftyp", false },
    };
    auto const conversation = "/conversations/" + workspace.conversation_id;
    for (auto const& blob : cases) {
        write_file(root / blob.name, blob.content);
        std::vector<HttpReply> replies { runtime.get(resources("/blob?path=") + blob.name),
            runtime.get(
                "/local-preview/blob?path=" + httplib::detail::encode_query_param((root / blob.name).string())) };
        for (auto const& reply : replies) {
            ASSERT_EQ(reply.status, 200) << blob.name << ": " << reply.body;
            EXPECT_EQ(reply.body, blob.content);
            auto policy = reply.header("Content-Security-Policy");
            if (blob.sandboxed) {
                EXPECT_EQ(policy, "sandbox; default-src 'none'") << blob.name;
            } else {
                EXPECT_EQ(policy, "") << blob.name << " is shown in an image, media or PDF view";
            }
        }
    }

    // The uploader's declared type is not believed: an HTML page declared as a PNG stays HTML.
    auto upload = runtime.upload(conversation + "/attachments/files", "page.html", "image/png", "<script></script>");
    ASSERT_EQ(upload.status, 200) << upload.body;
    EXPECT_EQ(upload.json["media_type"], "text/html; charset=utf-8");
    auto attachment = runtime.get("/attachments/" + upload.json["id"].get<std::string>() + "/blob");
    EXPECT_EQ(attachment.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(attachment.header("Content-Security-Policy"), "sandbox; default-src 'none'");
}

TEST_F(Resources, ANameThatIsNotUtf8BreaksNothing)
{
    std::string const name = "caf\xe9-\xff.txt";
    write_file(root / name, "latin-1 name");
    fs::create_directory(root / ("dir-\xfe"));

    auto tree = runtime.get("/projects/" + workspace.project_id + "/tree?path=&offset=0");
    ASSERT_EQ(tree.status, 200) << tree.body;
    ASSERT_TRUE(tree.json.is_object()) << tree.body;
    std::vector<std::string> names;
    for (auto const& item : tree.json["items"])
        names.push_back(item["name"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string> { "site", "README.md", "readme-link.md" }))
        << "names that cannot be sent back in a request are left out";

    auto encoded_name = httplib::detail::encode_query_param(name);
    for (auto const& path : { resources("/metadata?path=" + encoded_name), resources("/content?path=" + encoded_name),
             "/local-preview/metadata?path=" + httplib::detail::encode_query_param((root / name).string()) }) {
        auto reply = runtime.get(path);
        EXPECT_TRUE(reply.json.is_object()) << path << ": " << reply.body;
        EXPECT_EQ(reply.body.find("json.exception"), std::string::npos) << reply.body;
    }
    auto metadata = runtime.get(resources("/metadata?path=" + encoded_name));
    ASSERT_EQ(metadata.status, 200) << metadata.body;
    EXPECT_EQ(metadata.json["name"], "caf\uFFFD-\uFFFD.txt") << "carried with the replacement character";

    auto run_id = send_message(runtime, workspace.conversation_id, "!task survey the folder");
    auto events = runtime.read_stream("/runs/" + run_id + "/events");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].name, "completed") << "a run that lists the folder ends normally";
    EXPECT_EQ(runtime.get("/health").status, 200);
}

TEST_F(Resources, OpeningGoesThroughTheDesktopOpenerForWebAddressesOnly)
{
    EXPECT_EQ(runtime.write("POST", resources("/open"), Json { { "path", "site/index.html" } }).status, 200);
    EXPECT_EQ(runtime.write("POST", resources("/reveal"), Json { { "path", "site/css/app.css" } }).status, 200);
    EXPECT_EQ(runtime.write("POST", "/projects/" + workspace.project_id + "/open-directory").status, 200);
    EXPECT_EQ(runtime.write("POST", "/external/open", Json { { "url", "https://example.org/a?b=c" } }).status, 200);
    for (auto refused : { "javascript:alert(1)", "file:///etc/passwd", "ftp://example.org/", "https:///nohost",
             "http://exa mple.org", "-h" })
        EXPECT_EQ(runtime.write("POST", "/external/open", Json { { "url", refused } }).status, 422) << refused;

    auto opened = runtime.wait_for_opened(4);
    std::ranges::sort(opened);
    std::vector<std::string> expected { (root / "site" / "index.html").string(), (root / "site" / "css").string(),
        root.string(), "https://example.org/a?b=c" };
    std::ranges::sort(expected);
    EXPECT_EQ(opened, expected);
}

TEST_F(Resources, FilesThatCouldRunAreNeverHandedToTheOpener)
{
    fs::create_directories(root / "tools");
    write_file(root / "tools" / "setup.EXE", "MZ");
    write_file(root / "tools" / "build", "#!/bin/sh\n");
    fs::permissions(root / "tools" / "build", fs::perms::owner_exec, fs::perm_options::add);
    write_file(root / "tools" / "notes.txt", "plain");
    for (auto refused : { "tools/setup.EXE", "tools/build" }) {
        auto reply = runtime.write("POST", resources("/open"), Json { { "path", refused } });
        EXPECT_EQ(reply.status, 403) << refused;
        EXPECT_NE(reply.body.find("program_file"), std::string::npos) << reply.body;
        auto local = runtime.write("POST", "/local-preview/open", Json { { "path", (root / refused).string() } });
        EXPECT_EQ(local.status, 403) << refused;
    }
    EXPECT_EQ(runtime.write("POST", resources("/reveal"), Json { { "path", "tools/setup.EXE" } }).status, 200);
    EXPECT_EQ(runtime.write("POST", resources("/open"), Json { { "path", "tools" } }).status, 200);
    EXPECT_EQ(runtime.write("POST", resources("/open"), Json { { "path", "tools/notes.txt" } }).status, 200);
    auto opened = runtime.wait_for_opened(3);
    std::ranges::sort(opened);
    std::vector<std::string> expected { (root / "tools").string(), (root / "tools").string(),
        (root / "tools" / "notes.txt").string() };
    EXPECT_EQ(opened, expected);
}

TEST(Opener, StartsWithDefaultSignalsAndNoneOfTheRuntimesDescriptors)
{
    TemporaryFolder folder;
    RuntimeProcess runtime { folder.path() / "data" };
    auto data = runtime.data_dir();
    // The opener the runtime is given: it records its signal state and what it holds open. NB: the shell
    // reads its own status with builtins; a command it forks could read it while the shell blocks every
    // signal around that fork.
    write_file(data / "record-opened.sh",
        fmt::format(
            "#!/bin/sh\nwhile IFS= read -r line; do case $line in SigBlk:*|SigIgn:*) printf '%s\\n' \"$line\";; "
            "esac; done < /proc/$$/status > '{0}/signals.txt'\n"
            "ls -l /proc/$$/fd > '{0}/descriptors.txt'\nprintf '%s\\n' \"$1\" >> '{0}/opened.txt'\n",
            data.string()));
    runtime.start();
    ASSERT_EQ(runtime.write("POST", "/external/open", Json { { "url", "https://example.org/" } }).status, 200);
    ASSERT_EQ(runtime.wait_for_opened(1).size(), 1u);

    std::istringstream signals(read_file(data / "signals.txt"));
    std::map<std::string, std::uint64_t> masks;
    for (std::string line; std::getline(signals, line);)
        masks[line.substr(0, line.find(':'))] = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks["SigBlk"], 0u) << "no signal is blocked";
    // NB: glibc's spawn leaves its two internal signals (32 and 33) ignored; programs never see them.
    EXPECT_EQ(masks["SigIgn"] & 0x7fffffffu, 0u) << "no signal is ignored";

    std::istringstream listing(read_file(data / "descriptors.txt"));
    std::map<int, std::string> descriptors;
    for (std::string line; std::getline(listing, line);) {
        auto arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        auto number_start = line.rfind(' ', arrow - 1) + 1;
        descriptors[std::stoi(line.substr(number_start, arrow - number_start))] = line.substr(arrow + 4);
    }
    // The shell itself holds its script and copies of the standard streams it redirected.
    std::vector<std::string> held;
    for (auto const& [number, target] : descriptors) {
        if (number > 2 && !target.ends_with("record-opened.sh") && target != descriptors[0] && target != descriptors[2])
            held.push_back(fmt::format("{} -> {}", number, target));
    }
    EXPECT_EQ(held, std::vector<std::string> {}) << "only the standard streams";
}

}

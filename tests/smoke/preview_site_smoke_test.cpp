// A project's HTML page opened from the production frontend's resource pane, in the real window's native
// preview: the page builds the preview address on the shared preview host, the runtime sends the preview on to
// the project's own site, and there the page's module script runs, its data loads and its .env is refused.

#include "frontend_smoke.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

    TEST(PreviewSiteSmoke, AProjectPageFromThePaneRunsOnItsOwnSiteWithItsModuleAndData)
    {
        test::TempDir home;
        test::SmokeRuntime runtime(home / "runtime-data");
        auto const project_folder = home / "Atlas";
        test::write_file(project_folder / ".env", "SECRET_TOKEN=never-shown-1357\n");
        test::write_file(project_folder / "site" / "index.html",
            "<!doctype html><title>site: loading</title><script type=\"module\" src=\"./main.js\"></script>");
        test::write_file(project_folder / "site" / "main.js",
            "const data = await (await fetch('./data.json')).json();\n"
            "const env = await fetch('../.env').then((response) => (response.ok ? 'read' : `refused "
            "${response.status}`), (failure) => `failed ${failure.name}`);\n"
            "document.title = `site: module ran, ${data.message}, .env ${env}`;\n");
        test::write_file(project_folder / "site" / "data.json", R"({"message": "data loaded"})");
        auto seeded = test::seed_conversation(runtime, project_folder);
        ASSERT_FALSE(seeded.conversation_id.empty());
        runtime.post("/conversations/" + seeded.conversation_id + "/messages",
            { { "content", "!answer The page: site/index.html" }, { "capability_refs", Json::array() } });

        test::ReportListener listener;
        auto page = test::start_frontend_page("preview_site", home.path(), seeded, listener);
        ASSERT_TRUE(page.started());
        auto report = test::closing_report(page, listener);
        ASSERT_FALSE(report.contains("failure")) << report.dump(2);

        auto const target = "/projects/" + seeded.project_id + "/resources/preview/site/index.html";
        auto const port = std::to_string(test::RuntimeClient::PORT);
        EXPECT_EQ(report["created"], Json::array({ "http://localhost:" + port + target })) << report.dump(2);
        EXPECT_EQ(report["title"], "site: module ran, data loaded, .env refused 404") << report.dump(2);
        EXPECT_EQ(
            report["navigations"], Json::array({ "http://p-" + seeded.project_id + ".localhost:" + port + target }))
            << "the preview reports the site it was sent on to";
        EXPECT_EQ(report["violations"], Json::array()) << report.dump(2);
    }

}
}

#include "common/json.h"
#include "display_process.h"
#include "loopback_server.h"
#include "support/temp_dir.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace qm {
namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    // Serves the preview pages and takes the two reports: the main page's and the preview page's own.
    class PreviewSite {
    public:
        int port() const { return m_server.port(); }
        std::string base() const { return "http://localhost:" + std::to_string(port()); }

        std::optional<Json> report(std::string const& path, Clock::time_point deadline)
        {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait_until(lock, deadline, [&] { return m_reports.contains(path); }))
                return std::nullopt;
            return m_reports[path];
        }

    private:
        void add_routes(httplib::Server& server)
        {
            server.set_mount_point("/", QM_PREVIEW_SITE_DIR);
            for (auto path : { "/report", "/preview-report" }) {
                server.Post(path, [this, path](httplib::Request const& request, httplib::Response&) {
                    {
                        std::lock_guard lock(m_mutex);
                        m_reports[path] = Json::parse(request.body, nullptr, false);
                    }
                    m_changed.notify_all();
                });
            }
        }

        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::map<std::string, Json> m_reports;
        // NB: last, so that it stops serving before the reports it writes to go.
        test::LoopbackServer m_server { [this](httplib::Server& server) { add_routes(server); } };
    };

    std::vector<Json> payloads_of(Json const& events, std::string const& name)
    {
        std::vector<Json> payloads;
        for (auto const& entry : events) {
            if (entry["event"] == name)
                payloads.push_back(entry["payload"]);
        }
        return payloads;
    }

    bool contains(std::vector<Json> const& payloads, Json const& payload)
    {
        return std::find(payloads.begin(), payloads.end(), payload) != payloads.end();
    }

    TEST(PreviewSmoke, PreviewWebviewOverTheMainWindow)
    {
        test::TempDir home;
        PreviewSite site;
        test::DisplayProcess host(QM_PREVIEW_SMOKE_PROGRAM,
            test::home_environment(home.path(), { { "QM_SMOKE_REPORT_PORT", std::to_string(site.port()) } }));
        ASSERT_TRUE(host.started());
        auto report = site.report("/report", Clock::now() + 90s);
        ASSERT_TRUE(report) << "the main page sent no report";
        ASSERT_FALSE(report->contains("failure")) << report->dump(2);
        auto preview_report = site.report("/preview-report", Clock::now() + 5s).value_or(Json::object());
        host.signal(SIGTERM);
        EXPECT_EQ(host.wait_for_exit(Clock::now() + 20s), 0);

        auto const base = site.base();
        auto const& events = (*report)["events"];
        auto navigations = payloads_of(events, "preview-webview-navigation");
        auto open_requests = payloads_of(events, "preview-webview-open-request");
        auto titles = payloads_of(events, "preview-webview-title");
        auto url_event = [](std::string const& url) { return Json { { "label", "preview-a" }, { "url", url } }; };
        auto title_event = [](std::string const& title) {
            return Json { { "label", "preview-a" }, { "title", title } };
        };

        // Created parked, and loading while parked.
        EXPECT_EQ((*report)["create"], "ok");
        EXPECT_EQ((*report)["parked"]["x"], -10000) << (*report)["parked"];
        EXPECT_EQ((*report)["parked"]["y"], -10000) << (*report)["parked"];
        EXPECT_EQ((*report)["parked"]["width"], 1) << (*report)["parked"];
        EXPECT_EQ((*report)["parked"]["height"], 1) << (*report)["parked"];
        EXPECT_EQ((*report)["parked"]["drawnAboveMainView"], true);
        EXPECT_EQ((*report)["firstLoaded"], true);

        // A visible layout gives exactly the rectangle and the zoom.
        EXPECT_EQ((*report)["layout"], "ok");
        auto const& shown = (*report)["shown"];
        EXPECT_EQ(shown["x"], 100) << shown;
        EXPECT_EQ(shown["y"], 60) << shown;
        EXPECT_EQ(shown["width"], 640) << shown;
        EXPECT_EQ(shown["height"], 400) << shown;
        EXPECT_EQ(shown["zoom"], 1.5) << shown;

        // Page loads, in order, with their addresses.
        EXPECT_EQ((*report)["navigate"], "ok");
        ASSERT_TRUE((*report)["linksDone"].get<bool>()) << report->dump(2);
        EXPECT_TRUE(contains(navigations, url_event(base + "/first.html"))) << events.dump(2);
        EXPECT_TRUE(contains(navigations, url_event(base + "/links.html"))) << events.dump(2);
        for (auto const& navigation : navigations)
            EXPECT_EQ(navigation["url"].get<std::string>().find("second.html"), std::string::npos) << navigation;

        // A click on a link to another page is asked for as a new window and does not navigate.
        EXPECT_TRUE(contains(open_requests, url_event(base + "/second.html"))) << events.dump(2);
        EXPECT_EQ(preview_report["afterOtherLink"], base + "/links.html") << preview_report.dump(2);
        // A link within the page stays with the page.
        EXPECT_EQ(preview_report["afterFragmentLink"], base + "/links.html#part") << preview_report.dump(2);
        EXPECT_FALSE(contains(open_requests, url_event(base + "/links.html#part"))) << events.dump(2);
        // A targeted link reaches the new-window handler by the engine's own road.
        EXPECT_TRUE(contains(open_requests, url_event(base + "/links.html#t"))) << events.dump(2);
        // The page's own window.open: a web address is reported, nothing opens, other schemes say nothing.
        EXPECT_TRUE(contains(open_requests, url_event("https://example.com/popup"))) << events.dump(2);
        EXPECT_EQ(preview_report["popupOpened"], false);
        EXPECT_EQ(preview_report["mailtoPopupOpened"], false);
        for (auto const& request : open_requests)
            EXPECT_EQ(request["url"].get<std::string>().rfind("mailto:", 0), std::string::npos) << request;
        EXPECT_EQ((*report)["afterwards"]["shownWindows"], 1) << (*report)["afterwards"];
        // A mailto navigation is cancelled before it starts: no load of it finishes, not even a failed one.
        EXPECT_EQ(preview_report["afterMailto"], base + "/links.html#part") << preview_report.dump(2);
        for (auto const& navigation : navigations)
            EXPECT_EQ(navigation["url"].get<std::string>().rfind("mailto:", 0), std::string::npos) << navigation;

        // Inner frames load the documents pages build them from; the preview itself is never replaced by one.
        EXPECT_EQ(preview_report["innerFrames"], (Json { "srcdoc", "data", "blob" })) << preview_report.dump(2);
        EXPECT_EQ(preview_report["afterTopData"], base + "/links.html#part") << preview_report.dump(2);
        EXPECT_EQ(preview_report["afterTopBlank"], base + "/links.html#part") << preview_report.dump(2);
        for (auto const& navigation : navigations) {
            auto const url = navigation["url"].get<std::string>();
            EXPECT_TRUE(url.starts_with("http")) << navigation;
        }

        // Titles reach the page, the empty one too.
        EXPECT_TRUE(contains(titles, title_event("First"))) << events.dump(2);
        EXPECT_TRUE(contains(titles, title_event("Links"))) << events.dump(2);
        EXPECT_TRUE(contains(titles, title_event(""))) << events.dump(2);

        // The preview page has no way into the shell.
        EXPECT_EQ(preview_report["hasShellObject"], false) << preview_report.dump(2);
        EXPECT_EQ(preview_report["messageHandler"], "undefined") << preview_report.dump(2);
        EXPECT_EQ(preview_report["invokeFailed"], true) << preview_report.dump(2);
        // Nor into the application's files.
        EXPECT_EQ(preview_report["appAsset"], "refused") << preview_report.dump(2);

        EXPECT_EQ((*report)["closeAll"], "ok");
    }

}
}

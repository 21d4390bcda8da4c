#include "common/json.h"
#include "display_process.h"
#include "loopback_server.h"
#include "runtime_client.h"
#include "support/local_storage.h"
#include "support/temp_dir.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

namespace qm {
namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    constexpr char APP_ORIGIN[] = "quillmere://localhost";

    // The smallest PNG: one transparent pixel.
    constexpr unsigned char PIXEL_PNG[]
        = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
              0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00,
              0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0d,
              0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };

    // The test's loopback listener: the page reports to it and fetches from it.
    class ReportListener {
    public:
        int port() const { return m_server.port(); }

        /// How often the page's own document asked for a page it must never load.
        int foreign_requests() const { return m_foreign_requests; }

        /// How often the decoy's address was asked for: the page loads it in a frame, never in its top frame.
        int decoy_requests() const { return m_decoy_requests; }

        /// The next report, or nothing by the deadline.
        std::optional<Json> next_report(Clock::time_point deadline)
        {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait_until(lock, deadline, [this] { return m_taken < m_reports.size(); }))
                return std::nullopt;
            return m_reports[m_taken++];
        }

    private:
        void add_routes(httplib::Server& server)
        {
            server.Get("/cors", [](httplib::Request const& request, httplib::Response& response) {
                if (request.get_header_value("Origin") == APP_ORIGIN)
                    response.set_header("Access-Control-Allow-Origin", APP_ORIGIN);
                response.set_content(R"({"ok":true})", "application/json");
            });
            server.Get("/no-cors", [](httplib::Request const&, httplib::Response& response) {
                response.set_content(R"({"ok":true})", "application/json");
            });
            server.Get("/pixel.png", [](httplib::Request const&, httplib::Response& response) {
                response.set_content(reinterpret_cast<char const*>(PIXEL_PNG), sizeof PIXEL_PNG, "image/png");
            });
            server.Get("/frame.html", [](httplib::Request const&, httplib::Response& response) {
                // The frame tries the shell's message channel the way the page's own script would, without its
                // token, and tells the page what came of it.
                response.set_content(R"(<script>
                    const channel = window.webkit?.messageHandlers?.quillmere;
                    const call = channel
                        ? Promise.resolve(channel.postMessage(JSON.stringify({ id: 1, cmd: "plugin:app|version", args: {} })))
                        : Promise.reject("no channel");
                    // The application's files, asked for from this view by a page of another origin: its own
                    // origin serves them, any other host of the scheme refuses.
                    const asset = (url) => fetch(url, { mode: "no-cors" }).then(() => "served", () => "refused");
                    Promise.all([call.then((answer) => `answered: ${answer}`, (failure) => `refused: ${failure}`),
                        asset("quillmere://localhost/probe.js"), asset("quillmere://elsewhere/probe.js")])
                        .then(([bridge, appAsset, otherOriginAsset]) =>
                            parent.postMessage({ loaded: true, bridge, appAsset, otherOriginAsset }, "*"));
                </script>)",
                    "text/html");
            });
            // Pages the page itself must never load.
            server.Get(R"(/|/elsewhere)", [this](httplib::Request const&, httplib::Response& response) {
                ++m_foreign_requests;
                response.set_content("<p>Another page</p>", "text/html");
            });
            server.Get("/decoy", [this](httplib::Request const&, httplib::Response& response) {
                ++m_decoy_requests;
                response.set_content("<p>A frame</p>", "text/html");
            });
            server.Get("/opened", [this](httplib::Request const&, httplib::Response& response) {
                response.set_header("Access-Control-Allow-Origin", APP_ORIGIN);
                std::lock_guard lock(m_mutex);
                response.set_content(Json(m_opened).dump(), "application/json");
            });
            server.Post("/report", [this](httplib::Request const& request, httplib::Response& response) {
                response.set_header("Access-Control-Allow-Origin", APP_ORIGIN);
                {
                    std::lock_guard lock(m_mutex);
                    m_reports.push_back(Json::parse(request.body, nullptr, false));
                }
                m_changed.notify_all();
            });
        }

        // The runtime's external open, as the page reaches it: it hands out a token and records what it is asked
        // to open with that token.
        void add_runtime_routes(httplib::Server& server)
        {
            auto allow = [](httplib::Response& response) {
                response.set_header("Access-Control-Allow-Origin", APP_ORIGIN);
                response.set_header("Access-Control-Allow-Headers", std::string("Content-Type, ") + TOKEN_HEADER);
                response.set_header("Access-Control-Allow-Methods", "GET, POST");
            };
            server.Options(".*", [allow](httplib::Request const&, httplib::Response& response) { allow(response); });
            server.Get("/runtime/request-token", [allow](httplib::Request const&, httplib::Response& response) {
                allow(response);
                response.set_content(Json { { "token", TOKEN } }.dump(), "application/json");
            });
            server.Post("/external/open", [this, allow](httplib::Request const& request, httplib::Response& response) {
                allow(response);
                if (request.get_header_value("Origin") != APP_ORIGIN
                    || request.get_header_value(TOKEN_HEADER) != TOKEN) {
                    response.status = 403;
                    return;
                }
                std::lock_guard lock(m_mutex);
                m_opened.push_back(Json::parse(request.body, nullptr, false).value("url", ""));
            });
        }

        static constexpr char TOKEN[] = "smoke-token";
        static constexpr char TOKEN_HEADER[] = "X-Quillmere-Request-Token";

        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::vector<Json> m_reports;
        std::size_t m_taken { 0 };
        std::vector<std::string> m_opened;
        std::atomic<int> m_foreign_requests { 0 };
        std::atomic<int> m_decoy_requests { 0 };
        // NB: last, so that they stop serving before what their routes write to goes.
        test::LoopbackServer m_server { [this](httplib::Server& server) { add_routes(server); } };
        test::LoopbackServer m_runtime { [this](httplib::Server& server) { add_runtime_routes(server); },
            test::RuntimeClient::PORT };
    };

    struct PageRun {
        Json report;
        std::string window_properties;
        std::string window_icons;
        std::optional<int> exit_code;
    };

    // Opens the window with the test page, takes its report and the window's
    // properties, then ends it with SIGTERM as a session would.
    PageRun run_page(ReportListener& listener, test::TempDir const& home)
    {
        test::DisplayProcess page(QM_SMOKE_PAGE_PROGRAM,
            test::home_environment(home.path(), { { "QM_SMOKE_REPORT_PORT", std::to_string(listener.port()) } }));
        EXPECT_TRUE(page.started());
        PageRun run;
        // The page reports once it has waited for what it checks, the worker answers' handles among them.
        auto report = listener.next_report(Clock::now() + 180s);
        EXPECT_TRUE(report) << "the page sent no report";
        run.report = report.value_or(Json::object());
        // The window manager maximizes the window shortly after it maps.
        test::poll_until(Clock::now() + 10s, [&] {
            run.window_properties = test::window_properties("Quillmere");
            return run.window_properties.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
        });
        // The window manager may see the page's icon a while after the page set it on a busy machine.
        test::poll_until(Clock::now() + 30s, [&] {
            run.window_icons = test::window_icon_sizes("Quillmere");
            return run.window_icons.find("Icon (") != std::string::npos
                && run.window_icons.find("Icon (32 x 32)") == std::string::npos;
        });
        page.signal(SIGTERM);
        run.exit_code = page.wait_for_exit(Clock::now() + 20s);
        return run;
    }

    TEST(MainWindowSmoke, PageUnderThePolicyReportsWhatItSaw)
    {
        test::TempDir home;
        ReportListener listener;
        auto first = run_page(listener, home);
        auto const& report = first.report;
        // Whatever the page was sent to, nothing of it was asked for.
        EXPECT_EQ(listener.foreign_requests(), 0);
        ASSERT_FALSE(report.contains("failure")) << report.dump(2);
        ASSERT_TRUE(report.contains("origin")) << "no report";

        // The window as the window manager sees it.
        EXPECT_NE(first.window_properties.find("_NET_WM_NAME(UTF8_STRING) = \"Quillmere\""), std::string::npos)
            << first.window_properties;
        EXPECT_NE(first.window_properties.find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos)
            << first.window_properties;
        EXPECT_NE(first.window_properties.find("minimum size: 1080 by 680"), std::string::npos)
            << first.window_properties;
        EXPECT_EQ(first.exit_code, 0);
        EXPECT_EQ(report["windowIcon"]["set"], "ok");
        EXPECT_TRUE(
            report["windowIcon"]["refused"].get<std::string>().starts_with("Unable to decode the window icon: "))
            << report["windowIcon"];
        // The large icon replaced the 32 × 32 default (the toolkit scales it down for the window manager).
        EXPECT_NE(first.window_icons.find("Icon ("), std::string::npos)
            << first.window_icons << "\nin the window whose properties read:\n"
            << first.window_properties;
        EXPECT_EQ(first.window_icons.find("Icon (32 x 32)"), std::string::npos) << first.window_icons;
        EXPECT_NE(first.window_icons.find("Icon (128 x 128)"), std::string::npos) << first.window_icons;

        // The page's origin and the policy.
        EXPECT_EQ(report["origin"], APP_ORIGIN);
        EXPECT_EQ(report["isSecureContext"], true);
        EXPECT_EQ(report["hashedInlineRan"], true);
        EXPECT_EQ(report["unhashedInlineBlocked"], true);
        EXPECT_EQ(report["unhashedInlineRan"], false);
        EXPECT_EQ(report["nonceStyleWidth"], 37); // the style element with this load's nonce applies
        EXPECT_NE(report["attributeStyleWidth"], 41); // a style attribute does not

        // The bridge.
        EXPECT_EQ(report["version"], (Json { { "value", "0.2.78" } }));
        EXPECT_EQ(report["unknownCommand"], (Json { { "error", "Command no_such_command not found" } }));
        EXPECT_EQ(report["refusedPlugin"], (Json { { "error", "Command plugin:process|exit is not allowed" } }));
        EXPECT_EQ(report["event"]["event"], "smoke-event");
        EXPECT_EQ(report["event"]["payload"], (Json { { "greeting", "hello" } }));
        EXPECT_TRUE(report["event"]["id"].is_number());
        // A page's own fetch of an asset sees its type.
        EXPECT_EQ(report["assetContentType"], "text/javascript") << report["assetContentType"];
        // Answers from workers release their reply handles on the main thread, every one.
        EXPECT_EQ(report["asyncAnswered"], 3000);
        EXPECT_EQ(report["heldReplies"], 0);

        // The update commands pass the grants and the router; the updater refuses a plain http endpoint.
        EXPECT_EQ(report["pendingUpdate"], (Json { { "value", nullptr } }));
        EXPECT_EQ(report["insecureCheck"],
            (Json { { "error", "The configured updater endpoint must use a secure protocol like `https`." } }));
        EXPECT_TRUE(report["progressListen"]["value"].is_number()) << report["progressListen"];
        EXPECT_EQ(report["progressUnlisten"], (Json { { "value", nullptr } }));

        // Loopback servers that grant the page's origin are reachable under both names.
        EXPECT_EQ(report["fetchLoopback"], (Json { { "status", 200 }, { "body", { { "ok", true } } } }));
        EXPECT_EQ(report["fetchLocalhost"], (Json { { "status", 200 }, { "body", { { "ok", true } } } }));
        EXPECT_TRUE(report["fetchWithoutCors"].contains("error")) << report["fetchWithoutCors"];
        EXPECT_EQ(report["imageLoopback"], "loaded");
        EXPECT_EQ(report["imageLocalhost"], "loaded");
        EXPECT_EQ(report["imageOtherHost"], "failed");
        EXPECT_NE(report["imageOtherHostBlocked"].get<std::string>().find("127.0.0.2"), std::string::npos)
            << report["imageOtherHostBlocked"];

        EXPECT_EQ(report["clipboardWrite"], "resolved");
        // A module worker from a file of the app's origin starts under the policy, as the PDF preview's does.
        EXPECT_EQ(report["moduleWorker"], (Json { { "answer", "ping-pong" }, { "origin", APP_ORIGIN } }))
            << report["moduleWorker"];

        // The page stays with the application whatever it is sent to; its frames still load.
        EXPECT_EQ(report["frameLoaded"], true);
        // A frame of another origin gets no answer from the bridge.
        EXPECT_EQ(report["frameBridge"],
            R"(answered: {"id":1,"ok":false,"error":"The bridge refused a message from outside the application page"})");
        // The asset scheme answers this view for the application's origin only, whoever asks.
        EXPECT_EQ(report["frameAppAsset"], "served");
        EXPECT_EQ(report["frameOtherOriginAsset"], "refused");
        for (auto step : { "afterLink", "afterBlank", "afterAssign", "afterDecoy" })
            EXPECT_EQ(report[step], report["startHref"]) << step;
        // Web addresses went to the runtime's external open, and nothing of them was asked for: the decoy's
        // address only by its frame.
        auto const base = "http://127.0.0.1:" + std::to_string(listener.port());
        EXPECT_EQ(report["externalOpens"], Json::array({ base + "/elsewhere", base + "/", base + "/decoy" }));
        EXPECT_EQ(listener.foreign_requests(), 0);
        EXPECT_EQ(listener.decoy_requests(), 1);

        // Local storage outlives the program.
        EXPECT_TRUE(report["storedBefore"].is_null());
        auto second = run_page(listener, home);
        EXPECT_EQ(second.report["storedBefore"], "persisted");
        EXPECT_EQ(listener.decoy_requests(), 2);
        EXPECT_EQ(second.exit_code, 0);
    }

    /// The first X window id ("0x…") in an xprop or xwininfo output; empty when there is none.
    std::string window_id(std::string const& output)
    {
        std::smatch found;
        return std::regex_search(output, found, std::regex("0x[0-9a-f]+")) ? found.str() : "";
    }

    // The choosers the pages open, with what the toolkit shows for them: one after the other from one page.
    TEST(MainWindowSmoke, FileChoosersOpenOverTheWindowAndAnswerNullWhenClosed)
    {
        struct Case {
            Json options;
            Json shown;
        };
        Case const cases[] = {
            // The skills page's folder chooser.
            { { { "directory", true }, { "multiple", false }, { "title", "Select Skill directory" } },
                { { "title", "Select Skill directory" }, { "action", "select-folder" }, { "multiple", false },
                    { "filters", Json::array() } } },
            // The MCP page's JSON import.
            { { { "directory", false }, { "multiple", false }, { "title", "Select MCP JSON configuration" },
                  { "filters",
                      Json::array({ { { "name", "JSON files" }, { "extensions", Json::array({ "json" }) } } }) } },
                { { "title", "Select MCP JSON configuration" }, { "action", "open" }, { "multiple", false },
                    { "filters",
                        Json::array({ { { "name", "JSON files" }, { "patterns", Json::array({ "*.json" }) } } }) } } },
        };
        Json choosers = Json::array();
        for (auto const& entry : cases)
            choosers.push_back(entry.options);
        test::TempDir home;
        ReportListener listener;
        // The chooser keeps its settings in memory: the display has no session bus to store them.
        test::DisplayProcess page(QM_DIALOG_SMOKE_PROGRAM,
            test::home_environment(home.path(),
                { { "QM_SMOKE_REPORT_PORT", std::to_string(listener.port()) }, { "GSETTINGS_BACKEND", "memory" },
                    { "QM_SMOKE_DIALOG_OPTIONS", Json { { "choosers", choosers } }.dump() } }));
        ASSERT_TRUE(page.started());
        for (auto const& entry : cases) {
            std::string const title = entry.options["title"];
            auto shown = listener.next_report(Clock::now() + 60s);
            ASSERT_TRUE(shown) << title << ": the page saw no chooser";
            EXPECT_EQ(*shown, (Json { { "choosers", Json::array({ entry.shown }) } })) << shown->dump(2);

            // Over the main window, for the window manager too.
            std::string chooser;
            EXPECT_TRUE(test::poll_until(Clock::now() + 30s, [&] {
                chooser = test::command_output("xprop -name '" + title + "' WM_TRANSIENT_FOR 2>/dev/null");
                return chooser.find("window id") != std::string::npos;
            })) << chooser;
            auto main_window = window_id(test::command_output("xwininfo -name Quillmere 2>/dev/null"));
            EXPECT_FALSE(main_window.empty());
            EXPECT_EQ(window_id(chooser), main_window) << chooser;

            // Closed as its title bar's close button would: the page hears no path.
            EXPECT_EQ(test::command_output(
                          "/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/close_window.py '" + title + "' && echo closed"),
                "closed\n");
            auto report = listener.next_report(Clock::now() + 30s);
            ASSERT_TRUE(report) << title << ": the page sent no answer";
            EXPECT_EQ(*report, (Json { { "answer", nullptr } })) << title;
        }
        page.signal(SIGTERM);
        EXPECT_EQ(page.wait_for_exit(Clock::now() + 20s), 0);
    }

    /// Types `keys` into the dialog over the main window, which carries the window's title too; true once typed.
    bool answer_dialog(std::string const& keys)
    {
        return test::command_output("/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/send_keys.py --dialog Quillmere " + keys
                   + " && echo answered")
            == "answered\n";
    }

    bool close_main_window()
    {
        return test::command_output("/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/close_window.py Quillmere && echo closed")
            == "closed\n";
    }

    // The page's confirm and alert, and the close question its unsaved work raises: each is the shell's own dialog
    // over the window, titled like the window, with the page's text and buttons in the page's language.
    TEST(MainWindowSmoke, PageQuestionsAreTheShellsOwnInThePagesLanguage)
    {
        struct Case {
            char const* language;
            char const* confirm_text;
            char const* alert_text;
            char const* close_text;
            char const* ok;
            char const* cancel;
            char const* close;
        };
        Case const cases[] = {
            { "en-US", "Delete notes.txt?", "The file was deleted.", "Close the window? notes.txt is not saved.", "_OK",
                "_Cancel", "_Close" },
            { "zh-CN", "删除 notes.txt？", "文件已删除。", "关闭窗口？notes.txt 尚未保存。", "确定(_O)", "取消(_C)",
                "关闭(_C)" },
        };
        for (auto const& entry : cases) {
            test::TempDir home;
            ReportListener listener;
            Json const options { { "questions",
                { { "language", entry.language }, { "confirmText", entry.confirm_text },
                    { "alertText", entry.alert_text }, { "closeText", entry.close_text } } } };
            test::DisplayProcess page(QM_DIALOG_SMOKE_PROGRAM,
                test::home_environment(home.path(),
                    { { "QM_SMOKE_REPORT_PORT", std::to_string(listener.port()) },
                        { "QM_SMOKE_DIALOG_OPTIONS", options.dump() } }));
            ASSERT_TRUE(page.started());
            // Return takes the default answer: OK.
            EXPECT_TRUE(answer_dialog("Return")) << entry.language << ": no confirm over the window";
            EXPECT_TRUE(answer_dialog("Return")) << entry.language << ": no alert over the window";
            auto asked = listener.next_report(Clock::now() + 60s);
            ASSERT_TRUE(asked) << entry.language << ": the page sent no report";
            EXPECT_EQ((*asked)["confirmed"], true) << entry.language;
            auto shown = [](char const* text, Json buttons) {
                return Json { { "title", "Quillmere" }, { "text", text }, { "buttons", std::move(buttons) },
                    { "over", "Quillmere" } };
            };
            EXPECT_EQ((*asked)["dialogs"],
                Json::array({ shown(entry.confirm_text, { { "ok", entry.ok }, { "cancel", entry.cancel } }),
                    shown(entry.alert_text, { { "ok", entry.ok } }) }))
                << entry.language;

            // The close question keeps the window when dismissed.
            EXPECT_TRUE(close_main_window()) << entry.language;
            EXPECT_TRUE(answer_dialog("Escape")) << entry.language << ": no close question over the window";
            auto closing = listener.next_report(Clock::now() + 60s);
            ASSERT_TRUE(closing) << entry.language << ": the page sent no report after the close question";
            EXPECT_EQ((*closing)["closeQuestion"],
                shown(entry.close_text, { { "cancel", entry.cancel }, { "accept", entry.close } }))
                << entry.language;
            EXPECT_FALSE(page.wait_for_exit(Clock::now())) << entry.language;
            page.signal(SIGTERM);
            EXPECT_EQ(page.wait_for_exit(Clock::now() + 20s), 0) << entry.language;
        }
    }

    TEST(MainWindowSmoke, APageStuckInAScriptCannotHoldTheWindowOpen)
    {
        test::TempDir home;
        ReportListener listener;
        test::DisplayProcess page(QM_DIALOG_SMOKE_PROGRAM,
            test::home_environment(home.path(),
                { { "QM_SMOKE_REPORT_PORT", std::to_string(listener.port()) },
                    { "QM_SMOKE_DIALOG_OPTIONS", Json { { "hang", true } }.dump() } }));
        ASSERT_TRUE(page.started());
        ASSERT_TRUE(listener.next_report(Clock::now() + 60s)) << "the page sent no report";
        // The first close asks the page, which never answers from then on; the user goes on clicking the close
        // button, once a second, and a click after the page's time to answer closes the window.
        std::optional<int> exit_code;
        int clicks = 0;
        // NB: a click finds no window once the window has closed, before the program has ended.
        while (!exit_code && clicks < 30 && close_main_window()) {
            ++clicks;
            exit_code = page.wait_for_exit(Clock::now() + 1s);
        }
        if (!exit_code)
            exit_code = page.wait_for_exit(Clock::now() + 20s);
        EXPECT_EQ(exit_code, 0) << clicks << " clicks";
        // The page was asked and did hold the first click.
        EXPECT_GE(clicks, 2);
    }

    // The engine's tooltip for an element's title lies over the page: a click there is the page's, as a user sees it.
    TEST(MainWindowSmoke, AClickOnATooltipReachesThePageUnderIt)
    {
        test::TempDir home;
        ReportListener listener;
        test::DisplayProcess page(QM_DIALOG_SMOKE_PROGRAM,
            test::home_environment(home.path(),
                { { "QM_SMOKE_REPORT_PORT", std::to_string(listener.port()) },
                    { "QM_SMOKE_DIALOG_OPTIONS", Json { { "tooltip", true } }.dump() } }));
        ASSERT_TRUE(page.started());
        auto placed = listener.next_report(Clock::now() + 60s);
        ASSERT_TRUE(placed && placed->contains("rows")) << "the page laid out no rows";
        auto const& rows = (*placed)["rows"];
        auto middle = [&](char const* row, char const* axis, char const* size) {
            return std::to_string(rows[row][axis].get<double>() + rows[row][size].get<double>() / 2);
        };
        auto clicked_at
            = test::command_output("/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/click_under_tooltip.py Quillmere "
                + middle("titled", "x", "width") + " " + middle("titled", "y", "height"));
        double x = -1;
        double y = -1;
        ASSERT_EQ(std::sscanf(clicked_at.c_str(), "%lf %lf", &x, &y), 2) << "no tooltip showed: " << clicked_at;
        // The tooltip lay over the row below the titled one, where the click went.
        auto const& below = rows["below"];
        ASSERT_TRUE(x >= below["x"].get<double>() && x < below["x"].get<double>() + below["width"].get<double>()
            && y >= below["y"].get<double>() && y < below["y"].get<double>() + below["height"].get<double>())
            << clicked_at << " is outside " << below;

        auto clicked = listener.next_report(Clock::now() + 30s);
        ASSERT_TRUE(clicked) << "the page heard no click: the tooltip took it";
        EXPECT_EQ(*clicked, (Json { { "clicked", "below" }, { "x", x }, { "y", y } }));
        page.signal(SIGTERM);
        EXPECT_EQ(page.wait_for_exit(Clock::now() + 20s), 0);
    }

    TEST(MainWindowSmoke, ApplicationOpensItsWindowAndEndsOnSigterm)
    {
        test::TempDir home;
        test::DisplayProcess application(QM_APPLICATION_PROGRAM, test::home_environment(home.path()));
        ASSERT_TRUE(application.started());
        std::string properties;
        EXPECT_TRUE(test::poll_until(Clock::now() + 30s, [&] {
            properties = test::window_properties("Quillmere");
            return properties.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
        })) << properties;
        // The set-up replaces the 32 × 32 default with the large icon (which GTK hands on scaled).
        std::string icons;
        EXPECT_TRUE(test::poll_until(Clock::now() + 30s, [&] {
            icons = test::window_icon_sizes("Quillmere");
            return icons.find("Icon (") != std::string::npos && icons.find("Icon (32 x 32)") == std::string::npos;
        })) << icons;
        application.signal(SIGTERM);
        EXPECT_EQ(application.wait_for_exit(Clock::now() + 20s), 0);
        auto log_file = home / ".quillmere" / "logs" / "quillmere-desktop.log";
        EXPECT_TRUE(std::filesystem::exists(log_file));
        auto log = test::read_file(log_file);
        // Without its variable the shell does not report first frames.
        EXPECT_EQ(log.find("First frame"), std::string::npos);
        // A virtual display renders GL on the processor: the web views draw without accelerated compositing.
        EXPECT_NE(
            log.find("[app_lib][INFO] Web views draw without accelerated compositing: the display's GL renderer, "),
            std::string::npos)
            << log;
        EXPECT_NE(log.find(", draws on the processor\n"), std::string::npos) << log;
    }

    /// The colours of one sample: "rrggbb" for each point the sampler looks at.
    std::vector<std::vector<std::string>> samples_of(std::string const& output)
    {
        std::vector<std::vector<std::string>> samples;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> colours;
            for (std::string colour; words >> colour;)
                colours.push_back(colour);
            samples.push_back(std::move(colours));
        }
        return samples;
    }

    TEST(MainWindowSmoke, WindowShowsTheStoredThemeFromItsFirstFrameToTheApplicationsFirstPaint)
    {
        // The toolkit's own window background: the flash the window must never show.
        constexpr char TOOLKIT_GREY[] = "f6f5f4";
        constexpr char DARK_BOOT[] = "111311";
        constexpr char LIGHT_BOOT[] = "f5f7f4";
        // The page's own dark base, which must wait for a dark theme.
        constexpr char DARK_PAGE[] = "111113";
        // A window the toolkit has not painted yet.
        constexpr char UNPAINTED[] = "000000";
        // The toolkit's dark window background.
        constexpr char TOOLKIT_DARK_GREY[] = "353535";
        struct Case {
            char const* name;
            std::vector<test::StoredItem> stored;
            char const* boot;
            std::vector<std::string> never;
            std::map<std::string, std::string> variables;
        };
        Case const cases[] = {
            { "nothing stored", {}, DARK_BOOT, { TOOLKIT_GREY, LIGHT_BOOT } },
            { "stored light", { { "quillmere-theme", u"light" } }, LIGHT_BOOT, { TOOLKIT_GREY, DARK_BOOT, DARK_PAGE } },
            // The system's theme, dark by the toolkit's theme override, as the engine tells the page.
            { "system under a dark GTK_THEME", { { "quillmere-theme", u"system" } }, DARK_BOOT,
                { TOOLKIT_GREY, TOOLKIT_DARK_GREY, LIGHT_BOOT }, { { "GTK_THEME", "Adwaita:dark" } } },
        };
        for (auto const& entry : cases) {
            test::TempDir home;
            if (!entry.stored.empty()) {
                ASSERT_TRUE(test::write_local_storage(
                    test::app_local_storage_file(home / "data" / "com.quillmere.desktop" / "webview"), entry.stored));
            }
            auto variables = entry.variables;
            variables["QUILLMERE_FIRST_FRAME_LOG"] = "1";
            test::DisplayProcess application(QM_APPLICATION_PROGRAM, test::home_environment(home.path(), variables));
            ASSERT_TRUE(application.started());
            auto log_file = home / ".quillmere" / "logs" / "quillmere-desktop.log";
            // Every 30 ms from the moment the window can be seen until, after the application reported its first
            // frame, the window shows none of the colours that come before the application's own.
            auto samples = samples_of(
                test::command_output("/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/sample_window.py Quillmere '"
                    + log_file.string() + "' 'First frame of the application root' " + UNPAINTED + " " + TOOLKIT_GREY
                    + " " + DARK_BOOT + " " + LIGHT_BOOT + " " + DARK_PAGE + " || echo failed"));
            application.signal(SIGTERM);
            EXPECT_EQ(application.wait_for_exit(Clock::now() + 20s), 0) << entry.name;

            ASSERT_FALSE(samples.empty()) << entry.name;
            EXPECT_NE(samples.back(), std::vector<std::string> { "failed" })
                << entry.name << ": no application in time";
            bool boot_seen = false;
            std::string forbidden;
            std::string first_points;
            for (auto const& sample : samples) {
                for (auto const& colour : sample) {
                    if (std::find(entry.never.begin(), entry.never.end(), colour) != entry.never.end())
                        forbidden += colour + " ";
                }
                boot_seen = boot_seen || sample == std::vector<std::string>(3, entry.boot);
                first_points += (sample.empty() ? std::string("-") : sample.front()) + " ";
            }
            EXPECT_EQ(forbidden, "") << entry.name << ": colours in frames before the application's first";
            EXPECT_TRUE(boot_seen) << entry.name << ", the first point of each sample: " << first_points;
        }
    }

    TEST(MainWindowSmoke, ApplicationLogsItsFirstFramesWhenAsked)
    {
        test::TempDir home;
        // The user's variable decides the compositing over the display: the engine's own, accelerated on any GL.
        test::DisplayProcess application(QM_APPLICATION_PROGRAM,
            test::home_environment(
                home.path(), { { "QUILLMERE_FIRST_FRAME_LOG", "1" }, { "QUILLMERE_ACCELERATED_COMPOSITING", "on" } }));
        ASSERT_TRUE(application.started());
        auto log_file = home / ".quillmere" / "logs" / "quillmere-desktop.log";
        std::string log;
        EXPECT_TRUE(test::poll_until(Clock::now() + 60s, [&] {
            log = std::filesystem::exists(log_file) ? test::read_file(log_file) : "";
            return log.find("First frame of the application root: ") != std::string::npos;
        })) << log;
        application.signal(SIGTERM);
        EXPECT_EQ(application.wait_for_exit(Clock::now() + 20s), 0);

        EXPECT_NE(log.find("[app_lib][INFO] Web views draw with the engine's accelerated compositing: "
                           "QUILLMERE_ACCELERATED_COMPOSITING is on\n"),
            std::string::npos)
            << log;
        auto boot = log.find("[app_lib][INFO] First frame of the boot page: ");
        auto root = log.find("[app_lib][INFO] First frame of the application root: ");
        EXPECT_NE(boot, std::string::npos) << log;
        EXPECT_LT(boot, root) << log;
    }

}
}

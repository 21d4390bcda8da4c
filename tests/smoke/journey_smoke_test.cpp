// A user's whole journey through the real application in the real window: the shell, the runtime it starts and
// the embedded frontend, driven through the page's test driver (journey_page/driver.js) and, outside the page,
// through the keyboard and the window manager. A picture of the screen after each step goes to
// QM_JOURNEY_SCREENSHOTS.

#include "common/json.h"
#include "display_process.h"
#include "loopback_server.h"
#include "runtime_client.h"
#include "support/process_helpers.h"
#include "support/temp_dir.h"

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace qm {
namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    constexpr char WEB_PAGE_TITLE[] = "Journey page";
    // The web page's colour, looked for on the screen: the native view shows it where it lies.
    constexpr guint8 WEB_PAGE_COLOUR[] = { 0x1f, 0x8a, 0x70 };

    // The test's side of the driver: hands the page one step at a time and takes its results. Also serves the
    // page the web tab opens.
    class DriverListener {
    public:
        int port() const { return m_server.port(); }

        /// Has the page do `name` with `args`; what the page reported, or a failure of the test. `mark`, when
        /// given, gets the colour the page shows once its screen is up to date.
        Json run(std::string const& name, Json args = Json::object(), std::vector<guint8>* mark = nullptr,
            Clock::duration timeout = 120s)
        {
            std::unique_lock lock(m_mutex);
            auto id = ++m_last_id;
            m_pending = Json { { "id", id }, { "name", name }, { "args", std::move(args) } };
            bool done = m_changed.wait_for(lock, timeout, [&] { return m_results.contains(id); });
            m_pending.reset();
            if (!done) {
                ADD_FAILURE() << name << ": the page did not finish the step";
                return Json();
            }
            auto result = m_results[id];
            if (result.contains("failure"))
                ADD_FAILURE() << result["failure"].get<std::string>();
            if (mark && result.contains("mark"))
                *mark = result["mark"].get<std::vector<guint8>>();
            return result.value("value", Json());
        }

        /// Hands the page `name` with `args` for a step that ends its document, so that it answers nothing; returns
        /// once the page has taken it.
        void hand_over(std::string const& name, Json args = Json::object())
        {
            std::unique_lock lock(m_mutex);
            auto id = ++m_last_id;
            m_pending = Json { { "id", id }, { "name", name }, { "args", std::move(args) } };
            EXPECT_TRUE(m_changed.wait_for(lock, 120s, [&] { return m_handed_out == id; }))
                << name << ": the page did not take the step";
            m_pending.reset();
        }

        /// When the page last took a step.
        Clock::time_point handed_out_at()
        {
            std::lock_guard lock(m_mutex);
            return m_handed_out_at;
        }

        /// How often the web tab's page was asked for.
        int web_page_requests()
        {
            std::lock_guard lock(m_mutex);
            return m_web_page_requests;
        }

    private:
        void add_routes(httplib::Server& server)
        {
            server.Get("/step", [this](httplib::Request const&, httplib::Response& response) {
                response.set_header("Access-Control-Allow-Origin", test::RuntimeClient::ORIGIN);
                std::lock_guard lock(m_mutex);
                if (!m_pending || m_handed_out == (*m_pending)["id"]) {
                    response.status = 204;
                    return;
                }
                m_handed_out = (*m_pending)["id"];
                m_handed_out_at = Clock::now();
                response.set_content(m_pending->dump(), "application/json");
                m_changed.notify_all();
            });
            server.Post("/result", [this](httplib::Request const& request, httplib::Response& response) {
                response.set_header("Access-Control-Allow-Origin", test::RuntimeClient::ORIGIN);
                auto result = Json::parse(request.body, nullptr, false);
                {
                    std::lock_guard lock(m_mutex);
                    m_results[result.value("id", 0)] = result;
                }
                m_changed.notify_all();
            });
            server.Get("/page.html", [this](httplib::Request const&, httplib::Response& response) {
                {
                    std::lock_guard lock(m_mutex);
                    ++m_web_page_requests;
                }
                response.set_content(web_page(), "text/html");
            });
        }

        static std::string web_page()
        {
            char colour[8];
            std::snprintf(
                colour, sizeof colour, "#%02x%02x%02x", WEB_PAGE_COLOUR[0], WEB_PAGE_COLOUR[1], WEB_PAGE_COLOUR[2]);
            return std::string("<!doctype html><title>") + WEB_PAGE_TITLE
                + "</title><body style=\"margin:0;background:" + colour + "\"></body>";
        }

        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::optional<Json> m_pending;
        Json m_handed_out;
        Clock::time_point m_handed_out_at;
        int m_last_id { 0 };
        std::map<int, Json> m_results;
        int m_web_page_requests { 0 };
        // NB: last, so that it stops serving before what its routes use goes.
        test::LoopbackServer m_server { [this](httplib::Server& server) { add_routes(server); } };
    };

    /// A picture of the whole screen.
    struct Screen {
        GdkPixbuf* pixbuf;

        Screen()
        {
            GdkWindow* root = gdk_get_default_root_window();
            pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
        }
        ~Screen() { g_object_unref(pixbuf); }
        Screen(Screen const&) = delete;
        Screen& operator=(Screen const&) = delete;

        void save(std::string const& name) const
        {
            std::filesystem::create_directories(QM_JOURNEY_SCREENSHOTS);
            auto path = std::filesystem::path(QM_JOURNEY_SCREENSHOTS) / (name + ".png");
            GError* failure = nullptr;
            if (!gdk_pixbuf_save(pixbuf, path.c_str(), "png", &failure, nullptr)) {
                ADD_FAILURE() << path << ": " << failure->message;
                g_error_free(failure);
            }
        }

        /// Every pixel, row by row.
        std::vector<guint8> pixels() const
        {
            guint8 const* start = gdk_pixbuf_read_pixels(pixbuf);
            return { start, start + gdk_pixbuf_get_byte_length(pixbuf) };
        }

        /// The smallest rectangle {x, y, width, height} holding every pixel of `colour`; empty when none has it.
        std::vector<int> bounds_of(guint8 const* colour) const
        {
            int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
            int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
            guint8 const* pixels = gdk_pixbuf_read_pixels(pixbuf);
            int left = width, top = height, right = -1, bottom = -1;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    guint8 const* pixel = pixels + y * stride + x * channels;
                    if (pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2]) {
                        left = std::min(left, x), top = std::min(top, y);
                        right = std::max(right, x), bottom = std::max(bottom, y);
                    }
                }
            }
            if (right < 0)
                return {};
            return { left, top, right - left + 1, bottom - top + 1 };
        }
    };

    void screenshot(std::string const& name) { Screen().save(name); }

    /// Where the client area of the top-level window titled `title` lies on the screen: {x, y}.
    std::vector<int> client_origin(std::string const& title)
    {
        auto info = test::command_output("xwininfo -name '" + title + "' 2>/dev/null");
        std::smatch x, y;
        if (!std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?[0-9]+)"))
            || !std::regex_search(info, y, std::regex("Absolute upper-left Y: +(-?[0-9]+)")))
            return {};
        return { std::stoi(x[1]), std::stoi(y[1]) };
    }

    bool window_shown(std::string const& title)
    {
        return test::command_output("xprop -name '" + title + "' WM_TRANSIENT_FOR 2>/dev/null").find("window id")
            != std::string::npos;
    }

    /// The file name of the program that process `pid` runs.
    std::string program_name(pid_t pid)
    {
        std::error_code failure;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", failure).filename().string();
    }

    /// The runtimes the shell `pid` started: each runs under its keeper, a child of the shell, as the keeper's
    /// child.
    std::vector<pid_t> runtimes_of(pid_t pid)
    {
        std::vector<pid_t> found;
        for (auto keeper : test::children_of(pid)) {
            for (auto child : test::children_of(keeper)) {
                if (program_name(child) == "quillmere-runtime")
                    found.push_back(child);
            }
        }
        return found;
    }

    /// The engine's web processes among the children of process `pid`.
    std::vector<pid_t> web_processes_of(pid_t pid)
    {
        std::vector<pid_t> found;
        for (auto child : test::children_of(pid)) {
            if (program_name(child) == "WebKitWebProcess")
                found.push_back(child);
        }
        return found;
    }

    class Journey : public testing::Test {
    protected:
        static void SetUpTestSuite() { ASSERT_TRUE(gdk_init_check(nullptr, nullptr)) << "no display"; }

        /// Starts the application on the test's home folder with the driver in its page.
        std::unique_ptr<test::DisplayProcess> start_application()
        {
            test::write_file(m_home / "driver.js",
                "const QM_JOURNEY = " + Json { { "port", m_driver.port() } }.dump() + ";\n"
                    + test::read_file(QM_SMOKE_SOURCE_DIR "/journey_page/driver.js"));
            // The chooser's settings in a file of the home folder (the display has no session bus): it starts in a
            // folder rather than among recent files, so that leaving them does not replace what is typed.
            test::write_file(m_home / ".config" / "glib-2.0" / "settings" / "keyfile",
                "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
            // The chooser opens in the working folder, beside the project folders.
            std::filesystem::current_path(m_home.path());
            auto application = std::make_unique<test::DisplayProcess>(QM_APPLICATION_PROGRAM,
                test::home_environment(m_home.path(),
                    { { "QUILLMERE_TEST_DRIVER", (m_home / "driver.js").string() },
                        { "GSETTINGS_BACKEND", "keyfile" } }));
            EXPECT_TRUE(application->started());
            EXPECT_TRUE(test::poll_until(Clock::now() + 60s, [&] { return m_runtime.answers(); }))
                << "the runtime did not start";
            return application;
        }

        /// Has the page do `name`; with `shot`, saves a picture of the screen under that name once it shows the
        /// page as the step left it.
        Json step(std::string const& name, Json args = Json::object(), std::string const& shot = "")
        {
            m_mark.clear();
            auto value = m_driver.run(name, std::move(args), &m_mark);
            if (!shot.empty() && !m_mark.empty())
                shoot_when(shot, [&](Screen const& screen) { return !screen.bounds_of(m_mark.data()).empty(); });
            return value;
        }

        /// Saves a picture of the screen under `name` once `shown` holds for it (or, failing the test, after 30 s).
        template <typename Shown> void shoot_when(std::string const& name, Shown shown)
        {
            auto deadline = Clock::now() + 30s;
            for (;;) {
                Screen screen;
                bool done = shown(screen);
                if (done || Clock::now() > deadline) {
                    EXPECT_TRUE(done) << name << ": the screen never showed the step's outcome";
                    screen.save(name);
                    return;
                }
                std::this_thread::sleep_for(50ms);
            }
        }

        /// Expects the page's colour to cover exactly the rectangle `place` gives for the native view, on a screen
        /// that shows the page as the last step left it; saves that screen as `shot`.
        void expect_preview_in_place(Json const& place, std::string const& shot)
        {
            auto origin = client_origin("Quillmere");
            ASSERT_EQ(origin.size(), 2u);
            ASSERT_EQ(place["devicePixelRatio"], 1) << place.dump(2);
            auto const& rect = place["rect"];
            auto pixels = [&](char const* name) { return static_cast<int>(std::lround(rect[name].get<double>())); };
            std::vector<int> const expected { origin[0] + pixels("x"), origin[1] + pixels("y"), pixels("width"),
                pixels("height") };
            std::vector<int> shown;
            shoot_when(shot, [&](Screen const& screen) {
                shown = screen.bounds_of(WEB_PAGE_COLOUR);
                return shown == expected && !m_mark.empty() && !screen.bounds_of(m_mark.data()).empty();
            });
            EXPECT_EQ(shown, expected) << "the page's colour covers " << testing::PrintToString(shown)
                                       << ", the pane's place is " << testing::PrintToString(expected);
        }

        test::TempDir m_home;
        DriverListener m_driver;
        test::RuntimeClient m_runtime;
        // The colour of the last step's mark.
        std::vector<guint8> m_mark;
    };

    TEST_F(Journey, FromAFolderToAConversationAndBackAfterARestart)
    {
        auto const folder = m_home / "Journey";
        std::filesystem::create_directories(folder);
        // A second candidate, so that the chooser's entry always offers its completions before Return picks the
        // typed folder.
        std::filesystem::create_directories(m_home / "Journey-notes");
        auto application = start_application();
        step("ready", {}, "01-started");

        // 1. The rail's button and the toolkit's own folder chooser, answered from the keyboard.
        auto chooser = step("chooseFolder");
        EXPECT_EQ(chooser["label"], "Open local folder");
        ASSERT_TRUE(test::poll_until(Clock::now() + 60s, [] { return window_shown(test::PROJECT_CHOOSER_TITLE); }))
            << "the folder chooser did not open";
        std::string const keys = "/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/send_keys.py '"
            + std::string(test::PROJECT_CHOOSER_TITLE) + "' ";
        EXPECT_EQ(test::command_output(keys + "ctrl+l '=" + folder.string() + "' @popup && echo typed"), "typed\n");
        // Once the chooser's animations have ended: two pictures alike.
        shoot_when("02-folder-chooser", [last = std::vector<guint8>()](Screen const& screen) mutable {
            auto now = screen.pixels();
            bool alike = now == last;
            last = std::move(now);
            return alike;
        });
        EXPECT_EQ(test::command_output(keys + "Return && echo chosen"), "chosen\n");
        step("projectOpened", { { "name", "Journey" } }, "03-project-open");
        EXPECT_FALSE(window_shown(test::PROJECT_CHOOSER_TITLE));
        auto projects = m_runtime.get("/projects");
        ASSERT_EQ(projects.size(), 1u) << projects.dump(2);
        EXPECT_EQ(projects[0]["canonical_path"], std::filesystem::canonical(folder).string());

        // 2. A new conversation, a message and its streamed answer.
        auto conversation = step("newConversation")["conversation"];
        std::string const conversation_id = conversation.value("conversationId", "");
        ASSERT_FALSE(conversation_id.empty()) << conversation.dump();
        auto answered = step("send", { { "message", "Hello from the journey" } }, "04-answer-streamed");
        ASSERT_EQ(answered["answers"].size(), 1u) << answered.dump(2);
        EXPECT_NE(answered["answers"][0].get<std::string>().find("Hello from the journey"), std::string::npos)
            << answered.dump(2);

        // 3. Under the controlled preset a write waits for approval; approved, the file is in the pane.
        auto asked = step(
            "sendForApproval", { { "message", "!write notes.txt Written on the journey" } }, "05-approval-asked");
        EXPECT_EQ(asked["summary"], "Tool approval requested") << asked.dump(2);
        EXPECT_EQ(asked["status"], "Awaiting tool approval") << asked.dump(2);
        EXPECT_EQ(asked["permissions"], "Controlled access") << asked.dump(2);
        EXPECT_FALSE(std::filesystem::exists(folder / "notes.txt"));
        auto approved = step("approve", { { "path", "notes.txt" } });
        EXPECT_EQ(approved["answers"].size(), 2u) << approved.dump(2);
        EXPECT_EQ(test::read_file(folder / "notes.txt"), "Written on the journey\n");
        step("openPane");
        auto file_tab = step("openFromExplorer", { { "path", "notes.txt" }, { "expect", "Written on the journey" } },
            "06-written-file-open");
        EXPECT_EQ(file_tab["selected"], "notes.txt") << file_tab.dump(2);

        // Eight tabs at the pane's default width: each shows ten characters of its name at least, the wheel scrolls
        // the strip, and a click of the pointer at the middle of each label selects its tab (no scroll bar lies
        // over the labels to take it).
        std::vector<std::string> const more_files { "quarterly-report-final.md", "Meeting Notes Q3 Planning.txt",
            "README.md", "季度财务报告草稿第二版说明.md", "data_export_2024-06-30.csv", "Architecture Overview.md",
            "whiteboard-sketches.txt" };
        for (auto const& name : more_files)
            test::write_file(folder / name, name + "\n");
        auto tabs = step("openTabs", { { "paths", more_files } });
        auto names = more_files;
        names.insert(names.begin(), "notes.txt");
        EXPECT_EQ(tabs["tabs"], Json(names)) << tabs.dump(2);
        std::string const pointer = "/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/pointer.py Quillmere ";
        auto at = [](Json const& point) {
            return std::to_string(point["x"].get<double>()) + " " + std::to_string(point["y"].get<double>());
        };
        for (std::size_t index = 0; index < names.size(); ++index) {
            auto place = step("tabPlace", { { "index", index } });
            for (int turn = 0; place["side"] != "shown" && turn < 40; ++turn) {
                auto const scrolled = place["scrollLeft"];
                std::string const notch = place["side"] == "before" ? " up" : " down";
                EXPECT_EQ(test::command_output(pointer + at(place["strip"]) + notch + " && echo turned"), "turned\n");
                EXPECT_TRUE(test::poll_until(Clock::now() + 10s,
                    [&] {
                        place = step("tabPlace", { { "index", index } });
                        return place["scrollLeft"] != scrolled;
                    }))
                    << names[index] << ": the wheel did not scroll the strip";
            }
            ASSERT_EQ(place["side"], "shown") << names[index] << ": " << place.dump(2);
            EXPECT_EQ(place["hit"], true) << names[index] << ": " << place.dump(2);
            EXPECT_GE(place["readable"], place["wanted"]) << names[index] << ": " << place.dump(2);
            EXPECT_EQ(test::command_output(pointer + at(place) + " click && echo clicked"), "clicked\n");
            EXPECT_EQ(step("tabSelected", { { "name", names[index] } }, index == 4 ? "06b-eight-tabs" : "")["selected"],
                names[index]);
        }

        // 4. A web tab on the test's page: the native view covers the pane's place and shows the page.
        m_runtime.put("/application-settings",
            { { "default_web_url", "http://127.0.0.1:" + std::to_string(m_driver.port()) + "/page.html" } });
        auto web_tab = step("addWebTab", { { "title", WEB_PAGE_TITLE } });
        EXPECT_GE(m_driver.web_page_requests(), 1);
        expect_preview_in_place(web_tab, "07-web-tab");

        // 5. The settings in Chinese and back in English.
        step("openSettingsSection", { { "section", "Appearance" } });
        auto chinese
            = step("setLanguage", { { "locale", "zh-CN" }, { "settingsTitle", "设置" } }, "08-settings-chinese");
        EXPECT_EQ(chinese["back"], "返回应用");
        auto english
            = step("setLanguage", { { "locale", "en-US" }, { "settingsTitle", "SETTINGS" } }, "09-settings-english");
        EXPECT_EQ(english["back"], "Back to app");
        step("closeSettings");
        auto before = step("widenPane", { { "times", 3 } });
        // The native view follows the pane.
        expect_preview_in_place(step("previewPlace"), "10-before-close");

        // 6. Closed as a user's close button does: the runtime ends with the window.
        auto runtimes = runtimes_of(application->pid());
        ASSERT_EQ(runtimes.size(), 1u);
        EXPECT_EQ(
            test::command_output("/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/close_window.py Quillmere && echo closed"),
            "closed\n");
        EXPECT_EQ(application->wait_for_exit(Clock::now() + 30s), 0);
        EXPECT_TRUE(test::poll_until(Clock::now() + 10s, [&] { return test::has_ended(runtimes[0]); }));
        EXPECT_FALSE(m_runtime.answers());
        screenshot("11-closed");

        // 7. Started again on the same data: the conversation and the layout are back.
        application = start_application();
        auto after = step("restored", { { "project", "Journey" }, { "userMessages", before["userMessages"].size() } },
            "12-restarted");
        EXPECT_EQ(after, before);
        EXPECT_EQ(before["userMessages"],
            (Json::array({ "Hello from the journey", "!write notes.txt Written on the journey" })));
        application->signal(SIGTERM);
        EXPECT_EQ(application->wait_for_exit(Clock::now() + 30s), 0);
    }

    TEST_F(Journey, ACrashedPageComesBackWithoutItsConversationAndUnsavedTextAsksBeforeTheWindowCloses)
    {
        auto const folder = m_home / "Ledger";
        std::filesystem::create_directories(folder);
        test::write_file(folder / "notes.txt", "First line\n");
        auto application = start_application();
        step("ready");
        std::string const project_id
            = m_runtime.post("/projects/open", { { "path", folder.string() } })["project"].value("id", "");
        ASSERT_FALSE(project_id.empty());
        std::string const conversation_id
            = m_runtime.post("/projects/" + project_id + "/conversations", Json::object()).value("id", "");
        ASSERT_FALSE(conversation_id.empty());
        std::string const title = "Ledger talk";
        m_runtime.patch("/conversations/" + conversation_id, { { "title", title } });
        m_driver.hand_over("reloadInto", { { "projectId", project_id }, { "conversationId", conversation_id } });
        step("conversationOpen", { { "title", title } });

        // 1. The page's web process ends as a crash would end it: the page comes back by itself, with the
        // conversation in the tree but not open, and the log says what happened.
        auto web_processes = web_processes_of(application->pid());
        ASSERT_FALSE(web_processes.empty());
        for (auto process : web_processes)
            ::kill(process, SIGKILL);
        auto const killed = Clock::now();
        auto const log_file = m_home / ".quillmere" / "logs" / "quillmere-desktop.log";
        std::string log;
        // Steps go to the new document only: the old one may have had a request on its way.
        EXPECT_TRUE(test::poll_until(Clock::now() + 10s, [&] {
            log = test::read_file(log_file);
            return log.find("The application page's web process crashed; loading the page again") != std::string::npos;
        })) << log;
        auto back = step("treeShown", Json::object(), "crash-1-page-back");
        // The new document is back once its driver, which starts with it, takes the step.
        EXPECT_LT(m_driver.handed_out_at() - killed, 10s);
        EXPECT_EQ(back["open"], nullptr) << back.dump(2);
        EXPECT_EQ(back["listed"], Json::array({ title })) << back.dump(2);
        EXPECT_EQ(back["address"], "quillmere://localhost/") << back.dump(2);
        // Asked for, it opens.
        step("openConversation", { { "title", title } });

        // 2. Text typed into a file and not saved: closing the window asks first.
        step("openPane");
        step("openFromExplorer", { { "path", "notes.txt" }, { "expect", "First line" } });
        EXPECT_EQ(step("editShownFile")["focused"], true);
        std::string const keys = "/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/send_keys.py ";
        EXPECT_EQ(test::command_output(keys + "Quillmere '=typed by hand' && echo typed"), "typed\n");
        auto const unsaved = Json { { "expect", "typed by hand" } };
        auto typed = step("editorText", unsaved);
        EXPECT_EQ(typed["unsaved"], true) << typed.dump(2);
        auto const close_window = "/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/close_window.py Quillmere && echo closed";
        EXPECT_EQ(test::command_output(close_window), "closed\n");
        // Cancel (Escape) keeps the window and the text.
        EXPECT_EQ(test::command_output(keys + "--dialog Quillmere Escape && echo answered"), "answered\n")
            << "no question over the window";
        EXPECT_EQ(step("editorText", unsaved, "close-1-kept"), typed);
        EXPECT_FALSE(application->wait_for_exit(Clock::now()));

        // Confirmed, the window closes: the application ends with its runtime.
        auto runtimes = runtimes_of(application->pid());
        ASSERT_EQ(runtimes.size(), 1u);
        EXPECT_EQ(test::command_output(close_window), "closed\n");
        // The question starts on Cancel: the next button closes.
        EXPECT_EQ(test::command_output(keys + "--dialog Quillmere Tab Return && echo answered"), "answered\n")
            << "no question over the window";
        EXPECT_EQ(application->wait_for_exit(Clock::now() + 30s), 0);
        EXPECT_TRUE(test::poll_until(Clock::now() + 10s, [&] { return test::has_ended(runtimes[0]); }));
        EXPECT_FALSE(m_runtime.answers());
    }

}
}

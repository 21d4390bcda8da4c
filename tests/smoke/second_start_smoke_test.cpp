// The real application started a second time in the same home while the first still runs: the second's runtime
// cannot take the port and ends at once, the second window works against the runtime that answers there, and once
// both windows are closed no runtime is left running.

#include "common/json.h"
#include "display_process.h"
#include "loopback_server.h"
#include "runtime_client.h"
#include "support/process_helpers.h"
#include "support/temp_dir.h"

#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace qm {
namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    // Run by the page from the start of its document: reports, once the page shows either, the projects it lists
    // or the start-up failure it shows instead.
    constexpr char DRIVER[] = R"js(
(() => {
  const text = (element) => element.textContent.trim();
  const look = () => {
    const projects = [...document.querySelectorAll(".project-row .project-select")].map(text);
    const failure = [...document.querySelectorAll(".notice")].map(text).find((shown) => shown.startsWith("Local runtime unavailable"));
    if (projects.length === 0 && !failure) return setTimeout(look, 50);
    fetch(`http://127.0.0.1:${QM_REPORT.port}/report?window=${QM_REPORT.window}`,
      { method: "POST", body: JSON.stringify({ projects, failure: failure ?? null }) });
  };
  look();
})();
)js";

    // Takes the pages' reports.
    class ReportListener {
    public:
        int port() const { return m_server.port(); }

        /// The first report of window `window`; null when none came by `deadline`.
        Json report_of(std::string const& window, Clock::time_point deadline)
        {
            std::unique_lock lock(m_mutex);
            m_arrived.wait_until(lock, deadline, [&] { return m_reports.contains(window); });
            return m_reports.contains(window) ? m_reports[window] : Json();
        }

    private:
        void add_routes(httplib::Server& server)
        {
            server.Post("/report", [this](httplib::Request const& request, httplib::Response& response) {
                response.set_header("Access-Control-Allow-Origin", test::RuntimeClient::ORIGIN);
                {
                    std::lock_guard lock(m_mutex);
                    m_reports.emplace(request.get_param_value("window"), Json::parse(request.body, nullptr, false));
                }
                m_arrived.notify_all();
            });
        }

        std::mutex m_mutex;
        std::condition_variable m_arrived;
        std::map<std::string, Json> m_reports;
        // NB: last, so that it stops serving before what its routes use goes.
        test::LoopbackServer m_server { [this](httplib::Server& server) { add_routes(server); } };
    };

    /// The runtimes still running below the process `pid`, however deep.
    std::vector<pid_t> runtimes_below(pid_t pid)
    {
        std::vector<pid_t> found;
        for (auto child : test::children_of(pid)) {
            std::error_code failure;
            auto program = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", failure);
            if (program.filename() == "quillmere-runtime" && !test::has_ended(child))
                found.push_back(child);
            for (auto below : runtimes_below(child))
                found.push_back(below);
        }
        return found;
    }

    TEST(SecondStart, EndsItsOwnRuntimeWorksAgainstTheOneOnThePortAndLeavesNoneOnceBothWindowsClose)
    {
        test::TempDir home;
        auto const folder = home / "Shared";
        std::filesystem::create_directories(folder);
        ReportListener listener;
        auto start = [&](std::string const& window) {
            auto driver = home / (window + "-driver.js");
            test::write_file(driver,
                "const QM_REPORT = " + Json { { "port", listener.port() }, { "window", window } }.dump() + ";\n"
                    + DRIVER);
            auto application = std::make_unique<test::DisplayProcess>(QM_APPLICATION_PROGRAM,
                test::home_environment(home.path(), { { "QUILLMERE_TEST_DRIVER", driver.string() } }));
            EXPECT_TRUE(application->started());
            return application;
        };
        test::RuntimeClient runtime;

        auto first = start("first");
        ASSERT_TRUE(test::poll_until(Clock::now() + 60s, [&] { return runtime.answers(); }))
            << "the first runtime did not start";
        runtime.post("/projects/open", { { "path", folder.string() } });
        auto const first_runtimes = runtimes_below(first->pid());
        ASSERT_EQ(first_runtimes.size(), 1u);

        // Both write the one sidecar log of the home: the second's runtime reports the taken port and ends.
        auto const sidecar_log = home / ".quillmere" / "logs" / "runtime-sidecar.log";
        auto second = start("second");
        std::string log;
        EXPECT_TRUE(test::poll_until(Clock::now() + 60s, [&] {
            log = test::read_file(sidecar_log);
            return log.find("[terminated] ") != std::string::npos;
        })) << log;
        EXPECT_NE(log.find("Cannot listen on 127.0.0.1:8767"), std::string::npos) << log;
        EXPECT_NE(log.find("[terminated] Termination { code: 1, signal: none }"), std::string::npos) << log;
        EXPECT_TRUE(runtimes_below(second->pid()).empty()) << "the second runtime still runs";
        EXPECT_EQ(runtimes_below(first->pid()), first_runtimes);

        // The second window lists what the runtime on the port holds.
        auto shown = listener.report_of("second", Clock::now() + 90s);
        EXPECT_EQ(shown, (Json { { "projects", Json::array({ "Shared" }) }, { "failure", nullptr } })) << shown.dump();

        EXPECT_EQ(
            test::command_output("/usr/bin/python3 " QM_SMOKE_SOURCE_DIR "/close_window.py Quillmere && echo closed"),
            "closed\n");
        EXPECT_EQ(second->wait_for_exit(Clock::now() + 30s), 0);
        EXPECT_EQ(first->wait_for_exit(Clock::now() + 30s), 0);
        EXPECT_TRUE(test::poll_until(Clock::now() + 10s, [&] { return test::has_ended(first_runtimes[0]); }))
            << "the first runtime outlived both windows";
        EXPECT_FALSE(runtime.answers());
    }

}
}

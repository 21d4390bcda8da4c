#pragma once

// What the smoke tests of the production frontend share: the runtime on the application's port, a project
// with one conversation in it, the page host started with one of its drivers, and the listener the driver
// reports to.

#include "common/json.h"
#include "display_process.h"
#include "loopback_server.h"
#include "runtime_client.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <optional>
#include <string>

namespace qm::test {

/// The runtime on the application's port, started by the test, as the page's own origin sees it.
class SmokeRuntime : public RuntimeClient {
public:
    explicit SmokeRuntime(std::filesystem::path const& data)
        : m_process(QM_RUNTIME_PROGRAM,
            { { "QUILLMERE_RUNTIME_PORT", std::to_string(PORT) }, { "QUILLMERE_DATA_DIR", data.string() },
                { "QUILLMERE_RUNTIME_ALLOWED_ORIGINS", ORIGIN } })
    {
        using namespace std::chrono_literals;
        poll_until(std::chrono::steady_clock::now() + 30s, [&] { return answers(); });
    }

private:
    DisplayProcess m_process;
};

/// The project and conversation a page opens at its start.
struct SeededConversation {
    std::string project_id;
    std::string conversation_id;
};

/// Opens `folder` (made if missing) as a project and starts a conversation in it; empty ids on failure.
inline SeededConversation seed_conversation(SmokeRuntime& runtime, std::filesystem::path const& folder)
{
    std::filesystem::create_directories(folder);
    auto project = runtime.post("/projects/open", { { "path", folder.string() } });
    SeededConversation seeded { project["project"].value("id", ""), "" };
    if (!seeded.project_id.empty())
        seeded.conversation_id
            = runtime.post("/projects/" + seeded.project_id + "/conversations", Json::object()).value("id", "");
    return seeded;
}

/// The test's listener: takes the driver's one report on POST /report; `add_routes` may serve more.
class ReportListener {
public:
    explicit ReportListener(std::function<void(httplib::Server&)> const& add_routes = [](httplib::Server&) {})
        : m_server([&](httplib::Server& server) {
            add_routes(server);
            server.Post("/report", [this](httplib::Request const& request, httplib::Response& response) {
                response.set_header("Access-Control-Allow-Origin", RuntimeClient::ORIGIN);
                m_body.set_value(request.body);
            });
        })
    {
    }

    int port() const { return m_server.port(); }

    /// The report, or nothing when none came within `timeout`.
    std::optional<Json> wait(std::chrono::seconds timeout)
    {
        if (m_arrived.wait_for(timeout) != std::future_status::ready)
            return std::nullopt;
        return Json::parse(m_arrived.get(), nullptr, false);
    }

private:
    std::promise<std::string> m_body;
    std::future<std::string> m_arrived { m_body.get_future() };
    LoopbackServer m_server;
};

/// The production frontend in the real window, with the host's driver named `driver`, opening `seeded` and
/// reporting to `listener`; `variables` adds to its environment.
inline DisplayProcess start_frontend_page(std::string const& driver, std::filesystem::path const& home,
    SeededConversation const& seeded, ReportListener const& listener, std::map<std::string, std::string> variables = {})
{
    variables["QM_SMOKE_DRIVER"] = driver;
    variables["QM_SMOKE_REPORT_PORT"] = std::to_string(listener.port());
    variables["QM_SMOKE_PROJECT_ID"] = seeded.project_id;
    variables["QM_SMOKE_CONVERSATION_ID"] = seeded.conversation_id;
    return DisplayProcess(QM_FRONTEND_SMOKE_PROGRAM, home_environment(home, std::move(variables)));
}

/// The report of `page`'s driver (a "failure" when none came within two minutes); the page is closed then.
inline Json closing_report(DisplayProcess& page, ReportListener& listener)
{
    using namespace std::chrono_literals;
    auto arrived = listener.wait(120s);
    page.signal(SIGTERM);
    EXPECT_EQ(page.wait_for_exit(std::chrono::steady_clock::now() + 20s), 0);
    return arrived.value_or(Json { { "failure", "the page sent no report" } });
}

}

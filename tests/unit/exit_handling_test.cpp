#include "lib/exit/on_run_event.h"
#include "lib/sidecar/stop_runtime_sidecar.h"
#include "lib/update/pending_update_store.h"
#include "lib/update/update_commands.h"
#include "support/captured_log.h"
#include "support/installer_script.h"
#include "support/process_helpers.h"
#include "support/update_test_app.h"

#include <future>
#include <gtest/gtest.h>
#include <latch>

namespace qm {
namespace {

    namespace fs = std::filesystem;
    using test::CapturedLog;
    using test::read_file;
    using test::TEST_ARCHIVE_URL;
    using test::TEST_ENDPOINT;
    using test::UpdateTestApp;
    using test::wait_for_file;
    using test::write_file;
    using Kind = RunEvent::Kind;

    /// An application running on the headless shell with the exit handler, and a
    /// stand-in sidecar (a real process) whose stop the test can see.
    struct RunningApp : UpdateTestApp {
        ExitHandling handling;
        pid_t sidecar_pid {};

        RunningApp()
        {
            auto spawned
                = test::spawn_under_keeper({ .executable = "/bin/sleep", .arguments = { "1000" }, .environment = {} });
            EXPECT_TRUE(spawned) << spawned.error();
            sidecar_pid = spawned->child.pid();
            (*app.sidecar.lock())->child = std::move(spawned->child);
            EXPECT_TRUE(shell.start([this](RunEvent& event) { on_run_event(app, handling, event); }));
        }
        ~RunningApp() { stop_runtime_sidecar(app); }

        bool sidecar_stopped() { return !(*app.sidecar.lock())->child && test::has_ended(sidecar_pid); }
        bool pair_kept() const { return fs::exists(archive_path()) && fs::exists(record_path()); }
    };

    TEST(ExitHandling, NoUpdateStopsTheSidecarAndLetsTheExitGoOn)
    {
        CapturedLog log;
        RunningApp running;
        running.shell.close_main_window();
        EXPECT_EQ(running.shell.wait_for_exit(), 0);
        EXPECT_EQ(running.shell.delivered_events, (std::vector { Kind::Ready, Kind::ExitRequested, Kind::Exit }));
        EXPECT_TRUE(running.sidecar_stopped());
        EXPECT_FALSE(running.handling.update_on_exit_attempted);
        EXPECT_EQ(log.text(), "");
    }

    TEST(ExitHandling, InvalidStoreIsLoggedAndTheExitGoesOn)
    {
        CapturedLog log;
        RunningApp running;
        write_file(running.archive_path(), "x");
        write_file(running.record_path(), R"({"version":"0.2.79"})");
        running.shell.close_main_window();
        EXPECT_EQ(running.shell.wait_for_exit(), 0);
        EXPECT_EQ(running.shell.delivered_events, (std::vector { Kind::Ready, Kind::ExitRequested, Kind::Exit }));
        EXPECT_NE(log.text().find("[app_lib][ERROR] Unable to inspect pending update on exit: Invalid pending update "
                                  "metadata: missing field `url`\n"),
            std::string::npos)
            << log.text();
        EXPECT_TRUE(running.sidecar_stopped());
        EXPECT_FALSE(fs::exists(running.record_path()));
    }

    TEST(ExitHandling, FailedInstallationIsLoggedAndTheExitIsAskedForAgain)
    {
        CapturedLog log;
        RunningApp running;
        ASSERT_TRUE(save_pending_update(running.app, "0.2.79", TEST_ENDPOINT, std::nullopt, "archive"));
        running.shell.close_main_window();
        EXPECT_EQ(running.shell.wait_for_exit(), 0);
        EXPECT_EQ(running.shell.delivered_events,
            (std::vector { Kind::Ready, Kind::ExitRequested, Kind::ExitRequested, Kind::Exit }));
        EXPECT_NE(log.text().find("[app_lib][ERROR] Automatic update installation on exit failed: HTTP request to "
                                  "https://updates.test/latest.json "
                                  "failed: Could not resolve host\n"),
            std::string::npos)
            << log.text();
        EXPECT_TRUE(running.handling.update_on_exit_attempted);
        EXPECT_TRUE(running.sidecar_stopped());
        EXPECT_TRUE(running.pair_kept()) << "offered again at the next exit";
        // Closing never waits for a slow server much longer than the exit's deadline.
        auto requests = running.http->requests();
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_TRUE(requests[0].limits.deadline);
        EXPECT_LE(*requests[0].limits.deadline, requests[0].sent + EXIT_UPDATE_DEADLINE);
    }

    TEST(ExitHandlingDeathTest, AnInterruptDuringTheInstallationStopsTheSidecarAndEndsAtOnce)
    {
        UpdateTestApp fixture;
        ASSERT_TRUE(save_pending_update(fixture.app, "0.2.79", TEST_ENDPOINT, std::nullopt, "archive"));
        auto sidecar_file = fixture.data_home / "sidecar";
        // The endpoint never answers; the second signal comes while the exit waits for it.
        fixture.http->serve(TEST_ENDPOINT,
            { .status = 200,
                .headers = {},
                .chunks = { "{}" },
                .failure = std::nullopt,
                .before_chunk = [&](std::size_t) {
                    fixture.shell.interrupt();
                    std::promise<void>().get_future().wait();
                } });

        EXPECT_EXIT(
            {
                auto spawned = test::spawn_under_keeper(
                    { .executable = "/bin/sleep", .arguments = { "1000" }, .environment = {} });
                write_file(sidecar_file, std::to_string(spawned->child.pid()));
                (*fixture.app.sidecar.lock())->child = std::move(spawned->child);
                ExitHandling handling;
                auto request = RunEvent::exit_requested(std::nullopt);
                on_run_event(fixture.app, handling, request);
                std::exit(9);
            },
            testing::ExitedWithCode(0), "");
        test::expect_ended(std::stoi(read_file(sidecar_file)), "sidecar");
        EXPECT_TRUE(fs::exists(fixture.archive_path()) && fs::exists(fixture.record_path()));
    }

    TEST(ExitHandling, RunningDownloadMakesTheAttemptFailAndKeepsTheEarlierPair)
    {
        CapturedLog log;
        RunningApp running;
        ASSERT_TRUE(save_pending_update(running.app, "0.2.79", TEST_ENDPOINT, std::nullopt, "earlier archive"));
        std::string archive = "archive of 0.2.80";
        Json document { { "version", "0.2.80" }, { "url", TEST_ARCHIVE_URL },
            { "signature", running.signer.sign(archive) } };
        running.http->serve_body("https://updates.test/next.json", document.dump());
        std::latch transferring(1);
        std::promise<void> go_on;
        running.http->serve(TEST_ARCHIVE_URL,
            { .status = 200,
                .headers = {},
                .chunks = { archive },
                .failure = std::nullopt,
                .before_chunk = [&, resume = go_on.get_future().share()](std::size_t) {
                    transferring.count_down();
                    resume.wait();
                } });
        auto download = std::async(std::launch::async,
            [&] { return download_update(running.app, "https://updates.test/next.json", running.app.update); });
        transferring.wait();

        running.shell.close_main_window();
        EXPECT_EQ(running.shell.wait_for_exit(), 0);
        EXPECT_NE(
            log.text().find(
                "Automatic update installation on exit failed: Another update operation is already in progress\n"),
            std::string::npos)
            << log.text();
        EXPECT_EQ(read_file(running.archive_path()), "earlier archive");
        go_on.set_value();
        // The loop has ended, so the download's closing event no longer reaches a page.
        EXPECT_EQ(download.get(), Result<Json>(error(std::string(MainQueue::LOOP_ENDED))));
    }

    TEST(ExitHandling, NeverASecondAttempt)
    {
        CapturedLog log;
        RunningApp running;
        running.handling.update_on_exit_attempted = true;
        ASSERT_TRUE(save_pending_update(running.app, "0.2.79", TEST_ENDPOINT, std::nullopt, "archive"));
        running.shell.request_exit(3);
        EXPECT_EQ(running.shell.wait_for_exit(), 3);
        EXPECT_EQ(running.shell.delivered_events, (std::vector { Kind::Ready, Kind::ExitRequested, Kind::Exit }));
        EXPECT_TRUE(running.http->requests().empty());
        EXPECT_TRUE(running.pair_kept());
        EXPECT_EQ(log.text(), "");
    }

    TEST(ExitHandlingDeathTest, PendingUpdateIsInstalledAndTheProcessEndsWithZero)
    {
        UpdateTestApp fixture;
        auto marker = fixture.data_home / "installed";
        std::string installer = test::marker_writing_installer(marker);
        ASSERT_TRUE(save_pending_update(fixture.app, "0.2.79", TEST_ENDPOINT, std::nullopt, installer));
        fixture.serve_release("0.2.79", fixture.signer.sign(installer));
        ExitHandling handling;

        EXPECT_EXIT(
            {
                auto request = RunEvent::exit_requested(std::nullopt);
                on_run_event(fixture.app, handling, request);
            },
            testing::ExitedWithCode(0), "");
        EXPECT_TRUE(wait_for_file(marker));
    }

}
}

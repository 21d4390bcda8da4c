/*
 * Runs install_downloaded_update and Updater::install against a fixture with its own endpoint,
 * signing key and update folder. Most tests store 0.2.79 as an archive and a record, let the
 * endpoint offer a release, and then check the exact error, whether the stored pair survived and
 * whether a copy named installer was left behind. A second fixture adds a runtime under a keeper,
 * which makes visible whether it was stopped, left alone or started again around the installer's
 * start. A successful install ends the process, so such cases run in the child of an EXPECT_EXIT
 * while the parent looks at the files afterwards.
 */
#include "lib/exit/on_run_event.h"
#include "lib/sidecar/start_runtime_sidecar.h"
#include "lib/sidecar/stop_runtime_sidecar.h"
#include "lib/update/install_downloaded_update.h"
#include "lib/update/pending_update_store.h"
#include "lib/update/update_commands.h"
#include "lib/update/update_operation_guard.h"
#include "lib/update/updater.h"
#include "platform/os/environment.h"
#include "support/captured_log.h"
#include "support/installer_script.h"
#include "support/poll.h"
#include "support/process_helpers.h"
#include "support/update_test_app.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace qm {
namespace {

    namespace fs = std::filesystem;
    using test::read_file;
    using test::TEST_ARCHIVE_URL;
    using test::TEST_ENDPOINT;
    using test::UpdateTestApp;
    using test::wait_for_file;
    using test::write_file;

    // Neither a script nor a program: the tests that store it end before anything would be
    // started.
    std::string const ARCHIVE = "archive of 0.2.79";
    // Passes every check before the start: only the kernel finds that it cannot load it.
    std::string const NOT_QUITE_A_PROGRAM = "\177ELF, but nothing a kernel can load";

    // Only for installs that are expected to fail: it reads the error without looking for success,
    // and a successful install does not return but ends the process.
    std::string install(App& app) { return install_downloaded_update(app).error(); }

    // A fixture with 0.2.79 downloaded from TEST_ENDPOINT.
    struct Downloaded : UpdateTestApp {
        // Storing takes no signature. What a test signs for serve_release decides later whether
        // the stored bytes are accepted.
        explicit Downloaded(std::string const& archive = ARCHIVE)
        {
            // EXPECT and not ASSERT, because a fatal assertion returns from its function, which a
            // constructor does not allow.
            EXPECT_TRUE(save_pending_update(app, "0.2.79", TEST_ENDPOINT, "Fixes", archive));
        }
        // Not the opposite of pair_removed: with only one of the two files left both are false, so
        // a half-cleared store fails whichever of them a test expects.
        bool pair_kept() const { return fs::exists(archive_path()) && fs::exists(record_path()); }
        bool pair_removed() const { return !fs::exists(archive_path()) && !fs::exists(record_path()); }
    };

    TEST(InstallDownloadedUpdate, NothingStoredAsksNobody)
    {
        UpdateTestApp fixture;
        EXPECT_EQ(install(fixture.app), "No update has been downloaded");
        // No request at all shows that the store is looked at before the endpoint is asked.
        EXPECT_TRUE(fixture.http->requests().empty());
    }

    TEST(InstallDownloadedUpdate, EndpointThatNoLongerOffersTheVersionDiscardsIt)
    {
        {
            Downloaded fixture;
            // The signature is good for the stored bytes, so the version alone causes the refusal.
            fixture.serve_release("0.2.80", fixture.signer.sign(ARCHIVE));
            EXPECT_EQ(
                install(fixture.app), "Downloaded update version 0.2.79 does not match the available version 0.2.80");
            EXPECT_TRUE(fixture.pair_removed());
        }
        {
            // An endpoint that went back to an earlier release gives another error, but the stored
            // pair is discarded just the same.
            Downloaded fixture;
            fixture.serve_release("0.2.78", fixture.signer.sign(ARCHIVE));
            EXPECT_EQ(install(fixture.app), "No update available");
            EXPECT_TRUE(fixture.pair_removed());
        }
    }

    TEST(InstallDownloadedUpdate, UnreachableEndpointKeepsThePair)
    {
        Downloaded fixture;
        // No release is served here, so the request itself fails. That says nothing about the
        // stored version, which therefore stays for a later attempt.
        EXPECT_EQ(
            install(fixture.app), "HTTP request to https://updates.test/latest.json failed: Could not resolve host");
        EXPECT_TRUE(fixture.pair_kept());
        // Files on disk would not show that the pair still loads, so it is read back through the
        // command, with its version and notes.
        Result<Json> pending = get_pending_update(fixture.app, fixture.app.update);
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->dump(), R"({"version":"0.2.79","body":"Fixes"})");
    }

    TEST(InstallDownloadedUpdate, PlantedPairThatTheSignatureDoesNotCoverIsRefused)
    {
        // Someone wrote a matching record beside their own archive; only the signature can tell.
        Downloaded fixture("#!/bin/sh\necho planted\n");
        // The offered version matches the stored one, so the install gets past the version check
        // and has to fail on the signature, which was made for ARCHIVE and not for the stored
        // script.
        fixture.serve_release("0.2.79", fixture.signer.sign(ARCHIVE));
        EXPECT_EQ(install(fixture.app), "The update signature does not match the downloaded archive");
        EXPECT_TRUE(fixture.pair_removed());
        EXPECT_FALSE(fs::exists(fixture.updates_dir() / "installer"));
    }

    TEST(InstallDownloadedUpdate, ArchiveChangedBeforeTheLoadIsDiscarded)
    {
        Downloaded fixture;
        fixture.serve_release("0.2.79", fixture.signer.sign(ARCHIVE));
        // The record was written for all 17 bytes of ARCHIVE; the file now holds the first 16.
        write_file(fixture.archive_path(), ARCHIVE.substr(0, ARCHIVE.size() - 1));
        EXPECT_EQ(install(fixture.app), "Pending update archive failed validation");
        EXPECT_TRUE(fixture.pair_removed());
        // The damage is found while loading the pair, before the endpoint is asked.
        EXPECT_TRUE(fixture.http->requests().empty());
    }

    TEST(InstallDownloadedUpdate, ArchiveChangedSinceTheLoadIsRefusedAndThePairKept)
    {
        struct Case {
            char const* name;
            std::string changed;
        };
        // The first case keeps the length of 17 bytes, so comparing sizes alone would miss it; the
        // second leaves 16 bytes.
        Case const cases[] = {
            { "same length, other bytes", std::string(ARCHIVE.size(), 'x') },
            { "one byte shorter", ARCHIVE.substr(1) },
        };
        for (auto const& c : cases) {
            Downloaded fixture;
            // The change lands while the endpoint is asked again, after the load has checked the pair.
            fixture.http->serve(TEST_ENDPOINT,
                { .status = 200,
                    .headers = {},
                    .chunks = { Json { { "version", "0.2.79" }, { "url", TEST_ARCHIVE_URL },
                        { "signature", fixture.signer.sign(ARCHIVE) } }
                                    .dump() },
                    .failure = std::nullopt,
                    .before_chunk = [&](std::size_t) { write_file(fixture.archive_path(), c.changed); } });
            EXPECT_EQ(install(fixture.app), "Pending update archive failed validation") << c.name;
            // Unlike a change found by the load, which discards the pair, one found this late
            // leaves both files in place.
            EXPECT_TRUE(fixture.pair_kept()) << c.name;
            EXPECT_FALSE(fs::exists(fixture.updates_dir() / "installer")) << c.name;
        }
    }

    TEST(InstallDownloadedUpdate, RunningOperationIsRefusedAtOnce)
    {
        Downloaded fixture;
        // The guard stays in a variable so that the operation still counts as running when install
        // is called below.
        auto guard = begin_update_operation(fixture.app.update);
        ASSERT_TRUE(guard);
        EXPECT_EQ(install(fixture.app), "Another update operation is already in progress");
        EXPECT_TRUE(fixture.pair_kept());
        // The refusal comes before any request, so a second operation does not disturb the first
        // one's traffic.
        EXPECT_TRUE(fixture.http->requests().empty());
    }

    // 0.2.79 downloaded as `installer`, offered by the endpoint, and a runtime
    // running under its keeper as the shell starts it; each start of the
    // runtime adds a line to "starts".
    struct DownloadedBesideARuntime : Downloaded {
        explicit DownloadedBesideARuntime(std::string const& installer)
            : Downloaded(installer)
        {
            // The release is signed over the installer's own bytes, so version and signature agree
            // and each test gets as far as the installer's start or the checks just before it.
            serve_release("0.2.79", signer.sign(installer));
            auto runtime = resources / "runtime";
            // The script finds its folder through $0, so "starts" lands beside it in resources.
            // With exec, sleep takes over the shell's process, and the process that the keeper
            // started remains the runtime.
            write_file(runtime, "#!/bin/sh\necho started >> \"$(dirname \"$0\")/starts\"\nexec sleep 1000\n");
            fs::permissions(runtime, fs::perms::owner_all);
            auto started = start_runtime_sidecar(app,
                { .spawn = { .executable = runtime,
                      .arguments = {},
                      .environment = environment_with({}),
                      .keeper = QM_KEEPER_PROGRAM },
                    .log_path = resources / "runtime-sidecar.log" });
            EXPECT_TRUE(started) << started.error();
            // If the start failed this is 0, which is no keeper's id.
            first_keeper = running_keeper().value_or(0);
            // Waits for the first line before a test goes on. Otherwise an install could stop the
            // runtime before it had written, and a later count of two starts would never be
            // reached.
            EXPECT_TRUE(runtime_started(1));
        }
        // A destructor's body runs before the members are destroyed, so the runtime is stopped
        // while its folder in resources still exists.
        ~DownloadedBesideARuntime() { stop_runtime_sidecar(app); }

        // Empty in two cases: no child is held, or the held one has already ended. A test that
        // must tell them apart looks at child itself.
        std::optional<pid_t> running_keeper()
        {
            auto const& child = (*app.sidecar.lock())->child;
            if (!child || test::has_ended(child->pid()))
                return std::nullopt;
            return child->pid();
        }
        /// Waits until the runtime has started `times` times in all.
        bool runtime_started(std::size_t times) const
        {
            // Each start appends the 8 bytes of "started\n", so two starts make 16. The size must
            // match exactly: a surplus start that has already written its line fails the wait too.
            // Polling is needed because the runtime writes in its own time.
            return test::poll_until(std::chrono::steady_clock::now() + std::chrono::seconds(30),
                [&] { return read_file(resources / "starts").size() == times * std::string_view("started\n").size(); });
        }
        fs::path installer_path() const { return updates_dir() / "installer"; }

        test::TempDir resources;
        // The keeper's id from the first start. Comparing with it tells a runtime that was never
        // stopped from one that was stopped and started again.
        pid_t first_keeper {};
    };

    TEST(InstallDownloadedUpdate, InstallerThatCannotRunIsRefusedBeforeTheRuntimeStops)
    {
        DownloadedBesideARuntime fixture("#!/nonexistent/interpreter\n");
        EXPECT_EQ(install(fixture.app),
            "Unable to start " + fixture.installer_path().string()
                + ": its interpreter /nonexistent/interpreter: No such file or directory (os error 2)");
        // The same id, still running, rules out a stop followed by a new start.
        EXPECT_EQ(fixture.running_keeper(), fixture.first_keeper) << "the runtime was never stopped";
        EXPECT_TRUE(fixture.pair_kept());
        EXPECT_FALSE(fs::exists(fixture.installer_path()));
    }

    // An installer can pass every check and still fail to start (a file that only
    // looks like a program); the application then runs on, with its runtime.
    TEST(InstallDownloadedUpdate, InstallerThatFailsToStartAfterTheChecksGetsTheRuntimeBack)
    {
        DownloadedBesideARuntime fixture(NOT_QUITE_A_PROGRAM);
        EXPECT_EQ(install(fixture.app),
            "Unable to start " + fixture.installer_path().string() + ": Exec format error (os error 8)");
        // This check and the next two belong together: the first keeper has ended, "starts" has a
        // second line, and a keeper is running now. One of them alone would also hold for a
        // runtime that was merely stopped or never touched.
        EXPECT_TRUE(test::has_ended(fixture.first_keeper)) << "the runtime was stopped before the installer's start";
        EXPECT_TRUE(fixture.runtime_started(2)) << "the runtime was not started again";
        ASSERT_TRUE(fixture.running_keeper());
        EXPECT_TRUE(fixture.pair_kept());
        auto pending = get_pending_update(fixture.app, fixture.app.update);
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->dump(), R"({"version":"0.2.79","body":"Fixes"})") << "the busy mark was released";
    }

    // At exit the runtime comes back too, and the exit that follows stops it again.
    TEST(InstallDownloadedUpdate, InstallerThatFailsToStartAtExitLeavesNoRuntimeRunning)
    {
        test::CapturedLog log;
        DownloadedBesideARuntime fixture(NOT_QUITE_A_PROGRAM);
        ExitHandling handling;
        // The test does not call install itself; closing the window leads there through the
        // events. One ExitHandling lives outside the lambda, so that all events of this exit share
        // it.
        ASSERT_TRUE(fixture.shell.start([&](RunEvent& event) { on_run_event(fixture.app, handling, event); }));
        fixture.shell.close_main_window();
        // The failed installation does not change the exit code.
        EXPECT_EQ(fixture.shell.wait_for_exit(), 0);
        // At exit no caller is left to receive the error, so the log is where it can be checked.
        EXPECT_NE(log.text().find("[app_lib][ERROR] Automatic update installation on exit failed: Unable to start "
                      + fixture.installer_path().string() + ": Exec format error (os error 8)\n"),
            std::string::npos)
            << log.text();
        // Without this check the test could pass for the wrong reason: a restart that failed would
        // also leave no runtime running at the end.
        EXPECT_EQ(log.text().find("Unable to start the runtime again"), std::string::npos) << log.text();
        EXPECT_TRUE(test::has_ended(fixture.first_keeper));
        EXPECT_FALSE(fixture.running_keeper());
        // Stricter than running_keeper, which is also empty for a child that has ended but is
        // still held.
        EXPECT_FALSE((*fixture.app.sidecar.lock())->child) << "the runtime started again was stopped by the exit";
    }

    // An installer can start and still die at once (its loader exits with 127 when a library is missing): that
    // is a failed start too, found while the application is still there; it goes on with its runtime, and the
    // update stays for a later attempt. Before, the process had already ended.
    TEST(InstallDownloadedUpdateDeathTest, InstallerThatDiesAtOnceGetsTheRuntimeBack)
    {
        struct Case {
            std::string installer;
            std::string reason;
        };
        // In the second case $$ is the script's own shell, so the installer itself dies by
        // SIGSEGV, signal 11. The reason becomes part of a regular expression as it stands; a new
        // one with brackets or dots would need escaping.
        for (auto const& [installer, reason] : {
                 Case { "#!/bin/sh\nexit 127\n", "it exited at once with code 127" },
                 Case { "#!/bin/sh\nkill -SEGV $$\n", "it was ended at once by signal 11" },
             }) {
            // Everything runs in the child, since an install that took the start for a success
            // would end the process with 0. Code 3 therefore proves that install returned. The
            // error and the state of the runtime reach the parent as one line on stderr, which the
            // pattern matches. _Exit runs no destructors, so the fixture does not stop its runtime
            // here; that is left to the keeper, which ends its tree when its parent ends.
            EXPECT_EXIT(
                {
                    DownloadedBesideARuntime fixture(installer);
                    auto failure = install(fixture.app);
                    bool back = test::has_ended(fixture.first_keeper) && fixture.runtime_started(2)
                        && fixture.running_keeper() && fixture.pair_kept() && !fs::exists(fixture.installer_path());
                    std::fprintf(stderr, "%s; the runtime %s\n", failure.c_str(), back ? "is back" : "is not back");
                    std::_Exit(3);
                },
                testing::ExitedWithCode(3), "Unable to start .*/installer: " + reason + "; the runtime is back")
                << installer;
        }
    }

    TEST(InstallDownloadedUpdateDeathTest, SuccessStartsTheInstallerAndEndsTheProcessWithZero)
    {
        UpdateTestApp fixture;
        auto marker = fixture.data_home / "installed";
        std::string installer = test::marker_writing_installer(marker);
        ASSERT_TRUE(save_pending_update(fixture.app, "0.2.79", TEST_ENDPOINT, std::nullopt, installer));
        fixture.serve_release("0.2.79", fixture.signer.sign(installer));

        // Only the child ends. The parent keeps its fixture and sees what the child did to the
        // shared folders.
        EXPECT_EXIT(install_downloaded_update(fixture.app), testing::ExitedWithCode(0), "");

        // The installer outlives the process that started it and writes the marker in its own
        // time, hence the wait.
        ASSERT_TRUE(wait_for_file(marker));
        EXPECT_TRUE(read_file(marker).starts_with("--install-dir /")) << read_file(marker);
        EXPECT_FALSE(fs::exists(fixture.updates_dir() / "installer")) << "the installer's copy goes once it runs";
        EXPECT_TRUE(fs::exists(fixture.archive_path())) << "the process ended before the pair could be cleared";

        // The installed version's first look at the store leaves the folder empty.
        fixture.app.version = "0.2.79";
        // The stored version now equals the running one, so it is no update any more. The answer
        // is a JSON null and not an error, and the look itself deletes the pair.
        EXPECT_EQ(get_pending_update(fixture.app, fixture.app.update), Result<Json>(Json(nullptr)));
        EXPECT_TRUE(fs::is_empty(fixture.updates_dir()));
    }

    // The fixture's updater with `hook` as its step before the installer starts, and `failed_start` after a failed
    // start.
    Updater updater_with_hook(
        UpdateTestApp& fixture, Updater::BeforeExitHook hook, Updater::FailedStartHook failed_start = [] {})
    {
        // The key is the one belonging to the fixture's signer, so whatever that signer signs
        // passes verify. Both hooks are the test's own, which lets it see whether and when install
        // calls them.
        return Updater(*fixture.http,
            UpdaterConfig { .endpoint = TEST_ENDPOINT,
                .public_key = decode_minisign_public_key(fixture.signer.public_key_file_base64()).value(),
                .current_version = "0.2.78",
                .target = running_release_target() },
            std::move(hook), std::move(failed_start));
    }

    // `installer` as the verified archive of 0.2.79.
    Result<VerifiedArchive> verified_installer(UpdateTestApp& fixture, Updater const& updater, std::string installer)
    {
        // The signature is made here, before the bytes are moved into verify below; the other way
        // round it would cover a moved-from string.
        OfferedRelease release { .version = "0.2.79",
            .notes = std::nullopt,
            .url = TEST_ARCHIVE_URL,
            .signature = fixture.signer.sign(installer) };
        return updater.verify(release, std::move(installer));
    }

    // An installer that cannot run as it stands must show before the hook stops the runtime.
    TEST(Updater, InstallerThatCannotRunAsItStandsIsRefusedBeforeTheHook)
    {
        UpdateTestApp fixture;
        auto plain = fixture.data_home / "plain";
        write_file(plain, "not a program");
        // With no execute bit for anyone, even root may not run the file, so the result does not
        // depend on the user running the test.
        fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
        std::string const folder = fixture.data_home.path().string();
        struct Case {
            std::string installer;
            std::string reason;
        };
        // The first three name no usable format: plain text, an empty file, and "#!" without a
        // path. In "#!/nonexistent/sh -e" the interpreter's path stops at the space, so the error
        // names /nonexistent/sh without its argument. The last case has a blank and a tab before
        // the path, which are skipped, and names a folder, which exists but cannot be executed.
        for (auto const& [installer, reason] : {
                 Case { "not an executable format", "Exec format error (os error 8)" },
                 Case { "", "Exec format error (os error 8)" },
                 Case { "#!\n", "Exec format error (os error 8)" },
                 Case { "#!/nonexistent/sh -e\nexit 0\n",
                     "its interpreter /nonexistent/sh: No such file or directory (os error 2)" },
                 Case { "#!" + plain.string() + "\n",
                     "its interpreter " + plain.string() + ": Permission denied (os error 13)" },
                 Case { "#! \t" + folder + "\n", "its interpreter " + folder + ": Permission denied (os error 13)" },
             }) {
            // Both hooks raise the same counter, so 0 shows that neither the step before the start
            // nor the one after a failed start has run.
            int hooks_run = 0;
            auto updater = updater_with_hook(
                fixture, [&] { ++hooks_run; }, [&] { ++hooks_run; });
            // Each installer is signed properly, even the empty one, so the refusal comes from
            // install and not from verify.
            auto verified = verified_installer(fixture, updater, installer);
            ASSERT_TRUE(verified) << verified.error();
            auto installer_path = fixture.data_home / "installer";
            EXPECT_EQ(updater.install(*verified, installer_path).error(),
                "Unable to start " + installer_path.string() + ": " + reason)
                << installer;
            EXPECT_EQ(hooks_run, 0) << installer;
            EXPECT_FALSE(fs::exists(installer_path)) << installer;
        }
    }

    TEST(UpdaterDeathTest, InstallerOnANoexecFileSystemIsRefusedBeforeTheHook)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a noexec file system needs root";
        UpdateTestApp fixture;
        // The mount point is made by the parent, the mount by the child. The child makes its
        // mounts private first, because a shared one would carry the tmpfs back into the parent's
        // namespace.
        auto noexec = fixture.data_home / "noexec";
        fs::create_directories(noexec);
        // The child's exit code names the outcome: 2 if the mount could not be set up, 3 if this
        // hook ran, 4 if the installer's copy was left behind, 0 if it was refused and removed.
        auto updater = updater_with_hook(fixture, [] { std::_Exit(3); });
        auto verified = verified_installer(fixture, updater, "#!/bin/sh\nexit 0\n");
        ASSERT_TRUE(verified) << verified.error();

        // In a mount namespace of its own, so that the mount goes with the child.
        EXPECT_EXIT(
            {
                if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                    || ::mount("tmpfs", noexec.c_str(), "tmpfs", MS_NOEXEC, nullptr) != 0)
                    std::_Exit(2);
                auto failure = updater.install(*verified, noexec / "installer");
                std::fprintf(stderr, "%s\n", failure.error().c_str());
                std::_Exit(fs::exists(noexec / "installer") ? 4 : 0);
            },
            testing::ExitedWithCode(0), "Unable to start .*/installer: Permission denied \\(os error 13\\)");
    }

    TEST(UpdaterDeathTest, InstallRunsTheHookBeforeTheInstallerThenEndsWithZero)
    {
        UpdateTestApp fixture;
        auto hook_ran = fixture.data_home / "hook-ran";
        auto marker = fixture.data_home / "installed";
        // The script writes the marker only if the hook's file is already there. Were the
        // installer started first, the marker could stay missing and the wait below would fail.
        std::string installer
            = fmt::format("#!/bin/sh\n[ -f '{}' ] && echo after-hook > '{}'\n", hook_ran.string(), marker.string());
        // The hook runs in the child, where a changed variable would be lost to the parent; a file
        // is visible to the parent and to the installer.
        auto updater = updater_with_hook(fixture, [&] { write_file(hook_ran, ""); });
        auto verified = verified_installer(fixture, updater, installer);
        ASSERT_TRUE(verified) << verified.error();

        EXPECT_EXIT(updater.install(*verified, fixture.data_home / "installer"), testing::ExitedWithCode(0), "");
        ASSERT_TRUE(wait_for_file(marker));
        EXPECT_EQ(read_file(marker), "after-hook\n");
    }

}
}

#include "lib/update/install_downloaded_update.h"
#include "lib/update/pending_update_store.h"
#include "lib/update/update_commands.h"
#include "lib/update/update_operation_guard.h"
#include "lib/update/updater.h"
#include "support/installer_script.h"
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

    std::string const ARCHIVE = "archive of 0.2.79";

    std::string install(App& app) { return install_downloaded_update(app).error(); }

    // A fixture with 0.2.79 downloaded from TEST_ENDPOINT.
    struct Downloaded : UpdateTestApp {
        explicit Downloaded(std::string const& archive = ARCHIVE)
        {
            EXPECT_TRUE(save_pending_update(app, "0.2.79", TEST_ENDPOINT, "Fixes", archive));
        }
        bool pair_kept() const { return fs::exists(archive_path()) && fs::exists(record_path()); }
        bool pair_removed() const { return !fs::exists(archive_path()) && !fs::exists(record_path()); }
    };

    TEST(InstallDownloadedUpdate, NothingStoredAsksNobody)
    {
        UpdateTestApp fixture;
        EXPECT_EQ(install(fixture.app), "No update has been downloaded");
        EXPECT_TRUE(fixture.http->requests().empty());
    }

    TEST(InstallDownloadedUpdate, EndpointThatNoLongerOffersTheVersionDiscardsIt)
    {
        {
            Downloaded fixture;
            fixture.serve_release("0.2.80", fixture.signer.sign(ARCHIVE));
            EXPECT_EQ(
                install(fixture.app), "Downloaded update version 0.2.79 does not match the available version 0.2.80");
            EXPECT_TRUE(fixture.pair_removed());
        }
        {
            Downloaded fixture;
            fixture.serve_release("0.2.78", fixture.signer.sign(ARCHIVE));
            EXPECT_EQ(install(fixture.app), "No update available");
            EXPECT_TRUE(fixture.pair_removed());
        }
    }

    TEST(InstallDownloadedUpdate, UnreachableEndpointKeepsThePair)
    {
        Downloaded fixture;
        EXPECT_EQ(
            install(fixture.app), "HTTP request to https://updates.test/latest.json failed: Could not resolve host");
        EXPECT_TRUE(fixture.pair_kept());
        Result<Json> pending = get_pending_update(fixture.app, fixture.app.update);
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->dump(), R"({"version":"0.2.79","body":"Fixes"})");
    }

    TEST(InstallDownloadedUpdate, PlantedPairThatTheSignatureDoesNotCoverIsRefused)
    {
        // Someone wrote a matching record beside their own archive; only the signature can tell.
        Downloaded fixture("#!/bin/sh\necho planted\n");
        fixture.serve_release("0.2.79", fixture.signer.sign(ARCHIVE));
        EXPECT_EQ(install(fixture.app), "The update signature does not match the downloaded archive");
        EXPECT_TRUE(fixture.pair_removed());
        EXPECT_FALSE(fs::exists(fixture.updates_dir() / "installer"));
    }

    TEST(InstallDownloadedUpdate, ArchiveChangedBeforeTheLoadIsDiscarded)
    {
        Downloaded fixture;
        fixture.serve_release("0.2.79", fixture.signer.sign(ARCHIVE));
        write_file(fixture.archive_path(), ARCHIVE.substr(0, ARCHIVE.size() - 1));
        EXPECT_EQ(install(fixture.app), "Pending update archive failed validation");
        EXPECT_TRUE(fixture.pair_removed());
        EXPECT_TRUE(fixture.http->requests().empty());
    }

    TEST(InstallDownloadedUpdate, ArchiveChangedSinceTheLoadIsRefusedAndThePairKept)
    {
        struct Case {
            char const* name;
            std::string changed;
        };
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
            EXPECT_TRUE(fixture.pair_kept()) << c.name;
            EXPECT_FALSE(fs::exists(fixture.updates_dir() / "installer")) << c.name;
        }
    }

    TEST(InstallDownloadedUpdate, RunningOperationIsRefusedAtOnce)
    {
        Downloaded fixture;
        auto guard = begin_update_operation(fixture.app.update);
        ASSERT_TRUE(guard);
        EXPECT_EQ(install(fixture.app), "Another update operation is already in progress");
        EXPECT_TRUE(fixture.pair_kept());
        EXPECT_TRUE(fixture.http->requests().empty());
    }

    TEST(InstallDownloadedUpdate, UnstartableInstallerIsReportedAfterTheHook)
    {
        Downloaded fixture("not an executable format");
        fixture.serve_release("0.2.79", fixture.signer.sign("not an executable format"));
        auto failure = install(fixture.app);
        EXPECT_TRUE(failure.ends_with("Exec format error (os error 8)")) << failure;
        EXPECT_TRUE(fixture.pair_kept());
        auto pending = get_pending_update(fixture.app, fixture.app.update);
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->dump(), R"({"version":"0.2.79","body":"Fixes"})") << "the busy mark was released";
    }

    TEST(InstallDownloadedUpdateDeathTest, SuccessStartsTheInstallerAndEndsTheProcessWithZero)
    {
        UpdateTestApp fixture;
        auto marker = fixture.data_home / "installed";
        std::string installer = test::marker_writing_installer(marker);
        ASSERT_TRUE(save_pending_update(fixture.app, "0.2.79", TEST_ENDPOINT, std::nullopt, installer));
        fixture.serve_release("0.2.79", fixture.signer.sign(installer));

        EXPECT_EXIT(install_downloaded_update(fixture.app), testing::ExitedWithCode(0), "");

        ASSERT_TRUE(wait_for_file(marker));
        EXPECT_TRUE(read_file(marker).starts_with("--install-dir /")) << read_file(marker);
        EXPECT_FALSE(fs::exists(fixture.updates_dir() / "installer")) << "the installer's copy goes once it runs";
        EXPECT_TRUE(fs::exists(fixture.archive_path())) << "the process ended before the pair could be cleared";

        // The installed version's first look at the store leaves the folder empty.
        fixture.app.version = "0.2.79";
        EXPECT_EQ(get_pending_update(fixture.app, fixture.app.update), Result<Json>(Json(nullptr)));
        EXPECT_TRUE(fs::is_empty(fixture.updates_dir()));
    }

    // The fixture's updater with `hook` as its step before the installer starts.
    Updater updater_with_hook(UpdateTestApp& fixture, Updater::BeforeExitHook hook)
    {
        return Updater(*fixture.http,
            UpdaterConfig { .endpoint = TEST_ENDPOINT,
                .public_key = decode_minisign_public_key(fixture.signer.public_key_file_base64()).value(),
                .current_version = "0.2.78",
                .target = running_release_target() },
            std::move(hook));
    }

    // `installer` as the verified archive of 0.2.79.
    Result<VerifiedArchive> verified_installer(UpdateTestApp& fixture, Updater const& updater, std::string installer)
    {
        OfferedRelease release { .version = "0.2.79",
            .notes = std::nullopt,
            .url = TEST_ARCHIVE_URL,
            .signature = fixture.signer.sign(installer) };
        return updater.verify(release, std::move(installer));
    }

    // An installer that cannot run must show before the hook stops the runtime.
    TEST(UpdaterDeathTest, InstallerOnANoexecFileSystemIsRefusedBeforeTheHook)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a noexec file system needs root";
        UpdateTestApp fixture;
        auto noexec = fixture.data_home / "noexec";
        fs::create_directories(noexec);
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
        std::string installer
            = fmt::format("#!/bin/sh\n[ -f '{}' ] && echo after-hook > '{}'\n", hook_ran.string(), marker.string());
        auto updater = updater_with_hook(fixture, [&] { write_file(hook_ran, ""); });
        auto verified = verified_installer(fixture, updater, installer);
        ASSERT_TRUE(verified) << verified.error();

        EXPECT_EXIT(updater.install(*verified, fixture.data_home / "installer"), testing::ExitedWithCode(0), "");
        ASSERT_TRUE(wait_for_file(marker));
        EXPECT_EQ(read_file(marker), "after-hook\n");
    }

}
}

#pragma once

#include "common/result.h"
#include "lib/update/minisign.h"
#include "lib/update/release_document.h"
#include "platform/os/http.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct App;

/// How long a started installer is watched for a failure at its start before the process ends.
inline constexpr std::chrono::milliseconds INSTALLER_FAILURE_WATCH { 1000 };

/// Archives above this size are refused, so that a broken or hostile server cannot exhaust memory.
inline constexpr std::uint64_t MAX_ARCHIVE_BYTES = 1ull << 30;
/// The same for the release document.
inline constexpr std::uint64_t MAX_RELEASE_DOCUMENT_BYTES = 10ull << 20;

/// The release document must have arrived by then, however the server paces it.
inline constexpr std::chrono::seconds RELEASE_DOCUMENT_DEADLINE { 30 };
/// An archive that arrives slower than this, on average over ARCHIVE_SLOW_WINDOW, is given up.
inline constexpr std::uint32_t ARCHIVE_MIN_BYTES_PER_SECOND = 1024;
inline constexpr std::chrono::seconds ARCHIVE_SLOW_WINDOW { 30 };

/// Archive bytes whose signature checked out against the updater's key; only
/// the updater makes them, so nothing else can reach the installer.
class VerifiedArchive {
public:
    std::string_view bytes() const { return m_bytes; }

private:
    friend class Updater;
    explicit VerifiedArchive(std::string bytes)
        : m_bytes(std::move(bytes))
    {
    }
    std::string m_bytes;
};

struct DownloadProgress {
    /// Bytes received so far, the latest chunk included.
    std::uint64_t downloaded {};
    /// The announced length; none when the response announced none that reads.
    std::optional<std::uint64_t> total;
};

struct UpdaterConfig {
    /// An absolute URL; its placeholders are filled for every check.
    std::string endpoint;
    MinisignPublicKey public_key;
    std::string current_version;
    ReleaseTarget target;
    std::uint64_t max_archive_bytes { MAX_ARCHIVE_BYTES };
    /// Every request is over by then, whatever its own limits allow (the exit's deadline).
    std::optional<HttpLimits::Clock::time_point> deadline;
};

/// The self-updater for one endpoint: asks it for a release, downloads and
/// verifies the archive, and installs it. Built afresh for every command.
class Updater {
public:
    /// Runs just before the installer starts, on the installing thread.
    using BeforeExitHook = std::function<void()>;
    /// Runs when the installer could not be started after the before-exit hook
    /// ran, on the installing thread, to undo what that hook did.
    using FailedStartHook = std::function<void()>;

    Updater(Http&, UpdaterConfig, BeforeExitHook, FailedStartHook);

    /// The release the endpoint offers above the running version; none when it
    /// answers 204 or names nothing newer.
    Result<std::optional<OfferedRelease>> check() const;

    /// Fetches the release's archive; `on_progress` runs once per received chunk,
    /// before the chunk is kept. Ends with the signature check.
    Result<VerifiedArchive> download(
        OfferedRelease const&, std::function<void(DownloadProgress)> const& on_progress) const;

    /// Checks `archive` against the release's signature with the updater's key.
    Result<VerifiedArchive> verify(OfferedRelease const&, std::string archive) const;

    /// Writes the archive (itself the installer) to `installer_path` with mode
    /// 0700 and makes sure it can run there as it stands, then runs the
    /// before-exit hook, starts the installer detached with "--install-dir" and
    /// the executable's folder, removes the copy, watches the installer for up
    /// to INSTALLER_FAILURE_WATCH and, unless it failed meanwhile, ends the
    /// process with code 0. Returns only when something failed, with the copy
    /// removed; a failure before the hook leaves the runtime running, one after
    /// it (the installer's early failure included) runs the failed-start hook
    /// first.
    std::unexpected<std::string> install(VerifiedArchive const&, std::filesystem::path const& installer_path) const;

    std::string const& current_version() const { return m_config.current_version; }

private:
    std::vector<HttpHeader> request_headers(std::string_view accept) const;
    /// `own` moved forward to the configured deadline, when that comes first.
    std::optional<HttpLimits::Clock::time_point> earliest_deadline(
        std::optional<HttpLimits::Clock::time_point> own) const;

    Http& m_http;
    UpdaterConfig m_config;
    BeforeExitHook m_before_exit;
    FailedStartHook m_failed_start;
};

/// The updater for `url`, with the application's key and its hooks (the
/// runtime sidecar is stopped before an installer starts, and started again
/// when the installer then fails to start); its requests end by `deadline`
/// when one is given.
Result<Updater> build_updater(
    App&, std::string_view url, std::optional<HttpLimits::Clock::time_point> deadline = std::nullopt);

}

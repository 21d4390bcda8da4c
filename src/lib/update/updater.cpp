/*
 * Finds, downloads, verifies and installs a release. build_updater checks the URL and the key and
 * ties the updater to the application's runtime through two hooks. check() asks the endpoint for a
 * newer release, download() fetches its archive in memory and returns it only once the signature
 * holds, and install() takes that verified archive, stops the runtime, starts the installer and
 * ends the process. When the installer cannot be started, the second hook brings the runtime back
 * and the caller gets the error.
 */
#include "lib/update/updater.h"

#include "lib/app/app.h"
#include "lib/sidecar/start_runtime_sidecar.h"
#include "lib/sidecar/stop_runtime_sidecar.h"
#include "platform/log/log.h"
#include "platform/os/detached_process.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/url.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace qm {

namespace {

    std::string status_text(int status) { return fmt::format("{} {}", status, http_reason_phrase(status)); }

    std::unexpected<std::string> download_status_error(int status)
    {
        return error(fmt::format("`Download request failed with status: {}`", status_text(status)));
    }

    // An unsigned decimal, optionally with a leading "+", that fits in 64 bits; anything else announces nothing.
    std::optional<std::uint64_t> announced_length(HttpResponseHead const& head)
    {
        auto value = head.header("Content-Length");
        if (!value || value->empty())
            return std::nullopt;
        // from_chars takes no leading "+", so it is removed first; a second one makes the parse
        // fail.
        std::string_view digits = *value;
        if (digits.starts_with('+'))
            digits.remove_prefix(1);
        std::uint64_t length = 0;
        auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
        // Parsing stops at the first non-digit, so the end must be compared too: "12abc" reads as
        // 12 but leaves text behind and is refused.
        if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return length;
    }

}

Updater::Updater(Http& http, UpdaterConfig config, BeforeExitHook before_exit, FailedStartHook failed_start)
    : m_http(http)
    , m_config(std::move(config))
    , m_before_exit(std::move(before_exit))
    , m_failed_start(std::move(failed_start))
{
}

std::vector<HttpHeader> Updater::request_headers(std::string_view accept) const
{
    return {
        { "Accept", std::string(accept) },
        { "User-Agent", fmt::format("quillmere-updater/{}", m_config.current_version) },
    };
}

// The earlier of the two limits wins, and a missing one does not count; with neither, the request
// has no deadline.
std::optional<HttpLimits::Clock::time_point> Updater::earliest_deadline(
    std::optional<HttpLimits::Clock::time_point> own) const
{
    if (!m_config.deadline)
        return own;
    if (!own)
        return m_config.deadline;
    return std::min(*own, *m_config.deadline);
}

Result<std::optional<OfferedRelease>> Updater::check() const
{
    // Checked before the request, so an unreadable running version costs no network traffic.
    auto running = parse_semantic_version(m_config.current_version);
    if (!running)
        return error(fmt::format("Invalid current application version: {}", running.error()));

    auto url = fill_endpoint_placeholders(m_config.endpoint, m_config.current_version, m_config.target);
    std::string document;
    HttpLimits limits { .deadline = earliest_deadline(HttpLimits::Clock::now() + RELEASE_DOCUMENT_DEADLINE) };
    auto head = QM_TRY(m_http.get(
        url, request_headers("application/json"),
        [&](HttpResponseHead const&, std::string_view chunk) -> Result<void> {
            // Tested before appending, so the document never grows past the limit, whatever size
            // the server sends.
            if (document.size() + chunk.size() > MAX_RELEASE_DOCUMENT_BYTES)
                return error(fmt::format("The release document is larger than {} bytes", MAX_RELEASE_DOCUMENT_BYTES));
            document.append(chunk);
            return {};
        },
        limits));
    // Must come before the success test: 204 is a success status too, and its empty body would
    // otherwise be read as a release document.
    if (head.status == 204)
        return std::optional<OfferedRelease> {};
    if (!head.is_success())
        return error(fmt::format("The update endpoint answered with status {}", status_text(head.status)));
    return read_release_document(document, *running, m_config.target);
}

Result<VerifiedArchive> Updater::download(
    OfferedRelease const& release, std::function<void(DownloadProgress)> const& on_progress) const
{
    std::string archive;
    DownloadProgress progress;
    bool head_read = false;
    // No total time of its own, since a large archive may rightly take long; a minimum speed over
    // a window ends a stalled transfer instead.
    HttpLimits limits { .deadline = earliest_deadline(std::nullopt),
        .min_bytes_per_second = ARCHIVE_MIN_BYTES_PER_SECOND,
        .slow_window = ARCHIVE_SLOW_WINDOW };
    auto head = QM_TRY(m_http.get(
        release.url, request_headers("application/octet-stream"),
        [&](HttpResponseHead const& head, std::string_view chunk) -> Result<void> {
            // Stops at the first chunk of a failed answer, so an error page is never counted or
            // kept as archive bytes.
            if (!head.is_success())
                return download_status_error(head.status);
            if (!head_read) {
                head_read = true;
                progress.total = announced_length(head);
                // Has to precede the reserve below, which would otherwise allocate whatever size
                // the server announces.
                if (progress.total && *progress.total > m_config.max_archive_bytes)
                    return error(fmt::format("The update archive ({} bytes) is larger than the allowed {} bytes",
                        *progress.total, m_config.max_archive_bytes));
                // Growing by doubling would need up to twice the archive's size at once.
                if (progress.total)
                    archive.reserve(*progress.total);
            }
            progress.downloaded += chunk.size();
            // Counts the received bytes as well, because the length may be missing or understated.
            if (progress.downloaded > m_config.max_archive_bytes)
                return error(
                    fmt::format("The update archive is larger than the allowed {} bytes", m_config.max_archive_bytes));
            if (progress.total && progress.downloaded > *progress.total)
                return error(
                    fmt::format("The update server sent more than the {} bytes it announced", *progress.total));
            on_progress(progress);
            archive.append(chunk);
            return {};
        },
        limits));
    // Covers a failed answer without a body, for which the chunk callback had nothing to refuse.
    if (!head.is_success())
        return download_status_error(head.status);
    return verify(release, std::move(archive));
}

Result<VerifiedArchive> Updater::verify(OfferedRelease const& release, std::string archive) const
{
    // The signature covers the complete archive, so nothing can be accepted while chunks are still
    // arriving.
    QM_TRY(verify_minisign_signature(m_config.public_key, archive, release.signature));
    return VerifiedArchive(std::move(archive));
}

// Returns only on failure; success ends the process, which is why the result type has no success
// value.
std::unexpected<std::string> Updater::install(
    VerifiedArchive const& archive, std::filesystem::path const& installer_path) const
{
    // Mode 0700 lets the owner run the file and keeps other users out.
    if (auto written = write_file_via_temp(installer_path, archive.bytes(), 0700); !written)
        return error(written.error());
    // The copy is only the installer's launch pad: it goes once the installer runs, or fails to.
    auto remove_copy = [&installer_path] { [[maybe_unused]] auto removed = remove_file(installer_path); };
    auto install_dir = executable_directory();
    if (!install_dir) {
        remove_copy();
        return error(install_dir.error());
    }
    // Whatever keeps the installer from running must show before the runtime is stopped.
    auto program = open_program(installer_path);
    if (!program) {
        remove_copy();
        return error(program.error());
    }
    // The point where the running application is first disturbed: failures above return with the
    // runtime untouched, failures below must bring it back.
    m_before_exit();
    auto started = spawn_detached(*program, installer_path, { "--install-dir", install_dir->string() });
    remove_copy();
    // An installer can run and still fail at once (its loader exits with 127 when a library is missing); that
    // must show while the application is still there to go on.
    auto failure = started ? failure_within(*started, INSTALLER_FAILURE_WATCH) : std::nullopt;
    // An early failure is turned into a failed start, so both cases share the recovery below.
    if (failure)
        started = error(fmt::format("Unable to start {}: {}", installer_path.string(), *failure));
    if (!started) {
        // The application goes on without the update; it must not go on without its runtime.
        m_failed_start();
        return error(started.error());
    }
    end_process(0);
}

Result<Updater> build_updater(App& app, std::string_view url, std::optional<HttpLimits::Clock::time_point> deadline)
{
    auto endpoint = parse_absolute_url(url);
    if (!endpoint)
        return error(fmt::format("Invalid update URL: {}", endpoint.error()));
    // Refused before any request is made, unless the settings allow insecure transport.
    if (endpoint->scheme != "https" && !app.updater_settings.dangerous_insecure_transport_protocol)
        return error("The configured updater endpoint must use a secure protocol like `https`.");
    auto public_key = QM_TRY(decode_minisign_public_key(app.updater_settings.pubkey));
    UpdaterConfig config {
        .endpoint = std::move(endpoint->text),
        .public_key = public_key,
        .current_version = app.version,
        .target = running_release_target(),
        .max_archive_bytes = MAX_ARCHIVE_BYTES,
        .deadline = deadline,
    };
    // Both hooks hold the application by reference and the client is borrowed from it, so the App
    // must outlive the Updater.
    return Updater(
        *app.http, std::move(config), [&app] { stop_sidecar_before_exit(app); },
        [&app] {
            // A failed restart is only logged; the caller still receives the installer's error.
            if (auto restarted = restart_runtime_sidecar(app); !restarted)
                log::error("Unable to start the runtime again: {}", restarted.error());
        });
}

}

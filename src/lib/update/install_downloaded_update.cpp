#include "lib/update/install_downloaded_update.h"

#include "lib/app/app.h"
#include "lib/update/pending_update_store.h"
#include "lib/update/update_operation_guard.h"
#include "lib/update/updater.h"
#include "platform/os/files.h"

#include <fmt/format.h>

namespace qm {

namespace {

    // Discards the stored pair, then gives `text`; a failed removal's text wins.
    std::unexpected<std::string> clear_then_fail(App& app, std::string text)
    {
        auto paths = QM_TRY(pending_update_paths(app));
        QM_TRY(clear_pending_update(paths));
        return error(std::move(text));
    }

}

std::string format_version_mismatch(std::string_view recorded, std::string_view offered)
{
    return fmt::format("Downloaded update version {} does not match the available version {}", recorded, offered);
}

std::unexpected<std::string> install_downloaded_update(
    App& app, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    auto guard = QM_TRY(begin_update_operation(app.update));
    auto pending = QM_TRY(load_pending_update(app));
    if (!pending)
        return error("No update has been downloaded");
    auto updater = QM_TRY(build_updater(app, pending->metadata.url, deadline));

    auto offered = QM_TRY(updater.check());
    if (!offered)
        return clear_then_fail(app, "No update available");
    if (offered->version != pending->metadata.version)
        return clear_then_fail(app, format_version_mismatch(pending->metadata.version, offered->version));

    if (!has_recorded_size(pending->metadata, pending->archive_path))
        return error(std::string(PENDING_ARCHIVE_INVALID));
    auto archive = QM_TRY(read_whole_file(pending->archive_path));
    if (!verify_pending_archive(pending->metadata, archive))
        return error(std::string(PENDING_ARCHIVE_INVALID));
    // The record beside the archive lives in the same user-writable folder, so
    // its length and digest authenticate nothing: only the release's signature
    // with the built-in key does. An archive it does not cover can never be installed.
    auto verified = updater.verify(*offered, std::move(archive));
    if (!verified)
        return clear_then_fail(app, verified.error());

    return updater.install(*verified, pending->archive_path.parent_path() / "installer");
}

}

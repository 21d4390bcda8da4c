/*
 * Answers update requests with JSON, leaving network work to an Updater built anew for each call
 * and storage to the pending update store. A download takes the busy mark, asks the endpoint
 * again, fetches and verifies the archive, saves it and then announces it. Reading the pending
 * update takes the same mark, so the two never touch the store at once.
 */
#include "lib/update/update_commands.h"

#include "common/text.h"
#include "lib/app/app.h"
#include "lib/update/install_downloaded_update.h"
#include "lib/update/pending_update_store.h"
#include "lib/update/update_operation_guard.h"
#include "lib/update/updater.h"

namespace qm {

namespace {

    Json optional_text(std::optional<std::string> const& text) { return text ? Json(*text) : Json(nullptr); }

    Json pending_update_info(std::string const& version, std::optional<std::string> const& body)
    {
        return Json { { "version", version }, { "body", optional_text(body) } };
    }

}

Result<Json> check_update(App& app, std::string url)
{
    // No busy mark is taken, since nothing is stored; a check can run beside a download.
    auto updater = QM_TRY(build_updater(app, url));
    auto offered = QM_TRY(updater.check());
    if (!offered)
        return Json { { "available", false }, { "version", nullptr }, { "currentVersion", nullptr },
            { "body", nullptr } };
    return Json {
        { "available", true },
        { "version", offered->version },
        { "currentVersion", updater.current_version() },
        { "body", optional_text(offered->notes) },
    };
}

Result<Json> download_update(App& app, std::string url, DownloadedUpdateState& state)
{
    // Held by a local until the function returns, so every early error below also releases the
    // mark.
    auto guard = QM_TRY(begin_update_operation(state));
    auto updater = QM_TRY(build_updater(app, url));
    auto offered = QM_TRY(updater.check());
    // An error here, whereas check_update reports the same situation as a normal answer.
    if (!offered)
        return error("No update available");

    auto archive = QM_TRY(updater.download(*offered, [&app](DownloadProgress progress) {
        Json payload { { "downloaded", progress.downloaded },
            { "total", progress.total ? Json(*progress.total) : Json(nullptr) } };
        // A page that misses one progress event loses nothing: the next one carries the count.
        [[maybe_unused]] auto ignored
            = app.shell.emit(EventTarget::any(), "update-download-progress", std::move(payload));
    }));
    // Saving comes before the event, so whoever reacts to "update-downloaded" finds the archive
    // already stored.
    QM_TRY(save_pending_update(app, offered->version, std::string(trim(url)), offered->notes, archive.bytes()));
    QM_TRY(
        app.shell.emit(EventTarget::any(), "update-downloaded", pending_update_info(offered->version, offered->notes)));
    return Json("downloaded");
}

Result<Json> get_pending_update(App& app, DownloadedUpdateState& state)
{
    // Holding the mark while loading keeps a download from saving between the
    // load's two reads, which would make the load see a mismatched pair and discard it.
    auto guard = begin_update_operation(state);
    if (!guard) {
        // Busy is an expected state and reads as "nothing pending"; a broken lock is reported.
        if (guard.error() == UPDATE_OPERATION_BUSY)
            return Json(nullptr);
        return error(guard.error());
    }
    auto pending = QM_TRY(load_pending_update(app));
    if (!pending)
        return Json(nullptr);
    return pending_update_info(pending->metadata.version, pending->metadata.body);
}

Result<Json> install_downloaded(App& app) { return install_downloaded_update(app); }

}

#pragma once

#include "common/json.h"
#include "common/result.h"
#include "lib/update/downloaded_update.h"

#include <string>

namespace qm {

struct App;

/// {available, version, currentVersion, body}: what the endpoint at `url` offers. Worker thread.
Result<Json> check_update(App&, std::string url);

/// Downloads the offered release under the busy mark, emitting
/// "update-download-progress" {downloaded, total} per chunk, stores the
/// verified archive as the pending update, emits "update-downloaded"
/// {version, body} and answers "downloaded". Worker thread.
Result<Json> download_update(App&, std::string url, DownloadedUpdateState&);

/// {version, body} of the pending update, or null (also while a download or
/// installation runs). Loading removes a stale or invalid pair. Main thread.
Result<Json> get_pending_update(App&, DownloadedUpdateState&);

/// Installs the pending update: success ends the process, so only a failure is ever answered. Worker thread.
Result<Json> install_downloaded(App&);

}

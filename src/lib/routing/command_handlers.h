#pragma once

#include "common/json.h"
#include "common/result.h"
#include "lib/app/app.h"
#include "lib/preview/preview_layout_request.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qm {

/// The handlers of the shell's own commands. Each gives the JSON answer (null
/// for none) or the error text the page sees.
struct CommandHandlers {
    std::function<Result<Json>(App&, std::string url)> check_update;
    std::function<Result<Json>(App&, std::string url, DownloadedUpdateState&)> download_update;
    std::function<Result<Json>(App&, DownloadedUpdateState&)> get_pending_update;
    std::function<Result<Json>(App&)> install_downloaded;
    std::function<Result<Json>(App&, PreviewRegistryState&, std::string label, std::string url)> preview_webview_create;
    std::function<Result<Json>(App&, PreviewRegistryState&, std::string label, std::string url)>
        preview_webview_navigate;
    std::function<Result<Json>(App&, PreviewRegistryState&, std::string label)> preview_webview_reload;
    std::function<Result<Json>(App&, PreviewRegistryState&, std::string label, PreviewLayoutRequest)>
        preview_webview_layout;
    std::function<Result<Json>(App&, PreviewRegistryState&, std::string label)> preview_webview_close;
    std::function<Result<Json>(App&, PreviewRegistryState&)> preview_webview_close_all;
};

/// The handlers the application runs with.
CommandHandlers shell_command_handlers();

}

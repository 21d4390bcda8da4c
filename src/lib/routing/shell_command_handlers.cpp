#include "lib/routing/command_handlers.h"

#include "lib/preview/preview_webview_commands.h"

#include <fmt/format.h>

namespace qm {

namespace {

// FIXME: the update handlers replace these answers as they land.
Result<Json> not_available(std::string_view command)
{
    return error(fmt::format("Command {} is not available yet", command));
}

}

CommandHandlers shell_command_handlers()
{
    return CommandHandlers {
        .check_update = [](App&, std::string) { return not_available("check_update"); },
        .download_update = [](App&, std::string, DownloadedUpdateState&) { return not_available("download_update"); },
        .get_pending_update = [](App&, DownloadedUpdateState&) { return not_available("get_pending_update"); },
        .install_downloaded = [](App&) { return not_available("install_downloaded"); },
        .preview_webview_create = preview_webview_create,
        .preview_webview_navigate = preview_webview_navigate,
        .preview_webview_reload = preview_webview_reload,
        .preview_webview_layout = preview_webview_layout,
        .preview_webview_close = preview_webview_close,
        .preview_webview_close_all = preview_webview_close_all,
    };
}

}

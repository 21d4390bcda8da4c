#include "lib/routing/command_handlers.h"

#include "lib/update/update_commands.h"

#include <fmt/format.h>

namespace qm {

namespace {

// FIXME: the preview handlers replace these answers as they land.
Result<Json> not_available(std::string_view command)
{
    return error(fmt::format("Command {} is not available yet", command));
}

}

CommandHandlers shell_command_handlers()
{
    return CommandHandlers {
        .check_update = check_update,
        .download_update = download_update,
        .get_pending_update = get_pending_update,
        .install_downloaded = install_downloaded,
        .preview_webview_create = [](App&, PreviewRegistryState&, std::string, std::string) {
            return not_available("preview_webview_create");
        },
        .preview_webview_navigate = [](App&, PreviewRegistryState&, std::string, std::string) {
            return not_available("preview_webview_navigate");
        },
        .preview_webview_reload = [](App&, PreviewRegistryState&, std::string) { return not_available("preview_webview_reload"); },
        .preview_webview_layout = [](App&, PreviewRegistryState&, std::string, PreviewLayoutRequest) {
            return not_available("preview_webview_layout");
        },
        .preview_webview_close = [](PreviewRegistryState&, std::string) { return not_available("preview_webview_close"); },
        .preview_webview_close_all = [](PreviewRegistryState&) { return not_available("preview_webview_close_all"); },
    };
}

}

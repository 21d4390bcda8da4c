/*
 * Binds each handler slot that the dispatcher calls to the function that does the work.
 */
#include "lib/routing/command_handlers.h"

#include "lib/preview/preview_webview_commands.h"
#include "lib/update/update_commands.h"

namespace qm {

CommandHandlers shell_command_handlers()
{
    // Designated initialisers must follow the order of the struct's fields. A slot left out would
    // be an empty std::function, which throws std::bad_function_call when called.
    return CommandHandlers {
        .check_update = check_update,
        .download_update = download_update,
        .get_pending_update = get_pending_update,
        .install_downloaded = install_downloaded,
        .preview_webview_create = preview_webview_create,
        .preview_webview_navigate = preview_webview_navigate,
        .preview_webview_reload = preview_webview_reload,
        .preview_webview_layout = preview_webview_layout,
        .preview_webview_close = preview_webview_close,
        .preview_webview_close_all = preview_webview_close_all,
    };
}

}

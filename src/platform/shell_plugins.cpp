#include "platform/shell_plugins.h"

#include "platform/shell.h"

namespace qm {

Plugin dialog_plugin()
{
    return Plugin {
        .name = "dialog",
        .setup = {},
        .commands = {
            { "open", [](Shell& shell, Json const& args, Responder respond) {
                 auto request = parse_open_dialog_request(args);
                 if (!request)
                     return respond(error(request.error()));
                 shell.show_open_dialog(std::move(*request), std::move(respond));
             } },
        },
    };
}

Plugin process_plugin()
{
    return Plugin {
        .name = "process",
        .setup = {},
        .commands = {
            // The page gets no answer: the program ends and starts again.
            { "restart", [](Shell& shell, Json const&, Responder) { shell.request_restart(); } },
        },
    };
}

// The page starts no program and runs no update through these services; the
// shell's own update commands serve the page instead.
Plugin shell_plugin() { return Plugin { .name = "shell", .setup = {}, .commands = {} }; }
Plugin updater_plugin() { return Plugin { .name = "updater", .setup = {}, .commands = {} }; }

}

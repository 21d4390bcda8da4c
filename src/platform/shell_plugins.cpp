#include "platform/shell_plugins.h"

namespace qm {

// FIXME: the page-facing commands of these services join them with the window backend.
Plugin dialog_plugin() { return Plugin { .name = "dialog", .setup = {}, .commands = {} }; }
Plugin process_plugin() { return Plugin { .name = "process", .setup = {}, .commands = {} }; }
Plugin shell_plugin() { return Plugin { .name = "shell", .setup = {}, .commands = {} }; }
Plugin updater_plugin() { return Plugin { .name = "updater", .setup = {}, .commands = {} }; }

}

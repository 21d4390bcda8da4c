#pragma once

#include <array>
#include <string_view>

namespace qm {

/// The plugin commands the main window's page may invoke: the default sets of
/// the core services, the dialog's open, the process's restart, the launcher's
/// spawn and kill and the updater's default set.
extern std::array<std::string_view, 100> const MAIN_WINDOW_PLUGIN_COMMANDS;

}

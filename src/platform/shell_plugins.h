#pragma once

#include "platform/plugin.h"

namespace qm {

// The shell's services for the page besides logging, registered at start-up in
// this order after the log service.

/// File and folder choosers.
Plugin dialog_plugin();
/// Exit and restart of the application.
Plugin process_plugin();
/// The child-process launcher.
Plugin shell_plugin();
/// The self-updater.
Plugin updater_plugin();

}

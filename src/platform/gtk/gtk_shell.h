#pragma once

#include "platform/shell.h"

#include <memory>

namespace qm {

/// The shell on GTK 3 and WebKitGTK: one main window whose overlay holds the
/// web view that shows the embedded frontend. Building it fails without a display.
std::unique_ptr<Shell> create_gtk_shell();

/// What only tests change of the shell; the application's start-up never does.
struct GtkShellTestOptions {
    /// Every web view sees the engine's made-up camera and microphone instead of the machine's.
    bool mock_capture_devices = false;
};

std::unique_ptr<Shell> create_gtk_shell_for_tests(GtkShellTestOptions);

}

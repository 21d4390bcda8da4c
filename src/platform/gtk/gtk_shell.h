#pragma once

#include "platform/shell.h"

#include <memory>

namespace qm {

/// The shell on GTK 3 and WebKitGTK: one main window whose overlay holds the
/// web view that shows the embedded frontend. Building it fails without a display.
std::unique_ptr<Shell> create_gtk_shell();

}

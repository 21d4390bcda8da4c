#pragma once

#include "platform/open_dialog.h"

#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace qm {

/// Shows the system's file or folder chooser over `parent` without blocking
/// the loop; `done` gets the chosen paths, none when it was dismissed.
void show_native_open_dialog(
    GtkWindow* parent, OpenDialogRequest const&, std::function<void(std::vector<std::string>)> done);

}

/*
 * Starts the application with the GTK shell factory and the embedded frontend.
 */
#include "lib/startup/run.h"
#include "platform/gtk/gtk_shell.h"

namespace qm {

extern EmbeddedFrontendAssets const EMBEDDED_FRONTEND_ASSETS;

static void app_main() { run(create_gtk_shell, EMBEDDED_FRONTEND_ASSETS); }

}

int main() { qm::app_main(); }

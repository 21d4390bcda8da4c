#include "lib/startup/run.h"
#include "platform/gtk/gtk_shell.h"

namespace qm {

extern EmbeddedFrontendAssets const EMBEDDED_FRONTEND_ASSETS;

static void app_main()
{
    // Exits go through unchanged until the exit handling is installed here.
    run(create_gtk_shell, EMBEDDED_FRONTEND_ASSETS, [](App&, RunEvent&) { });
}

}

int main()
{
    qm::app_main();
}

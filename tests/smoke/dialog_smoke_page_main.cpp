// The main window with a page that opens the native folder chooser through the real dialog plugin and
// reports its answer to the test's listener ("smoke_config" gives the listener's port).

#include "platform/shell_plugins.h"
#include "smoke_page_host.h"

namespace qm {
extern EmbeddedFrontendAssets const DIALOG_PAGE_ASSETS;
}

int main()
{
    using namespace qm;
    auto port = test::smoke_report_port();
    if (!port)
        return 2;
    auto shell = create_gtk_shell();
    shell->add_plugin(dialog_plugin());
    shell->set_invoke_handler(
        [port = *port](Invocation& invocation) { return test::answer_smoke_config(invocation, port); });
    return test::build_and_run(*shell, DIALOG_PAGE_ASSETS);
}

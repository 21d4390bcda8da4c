// The product's main window and preview web views with a small page in place of the frontend: the
// page opens and closes previews through the shell's real commands on the orders of the benchmark
// runner, which listens on the port of QM_SMOKE_REPORT_PORT.

#include "lib/app/app.h"
#include "lib/routing/dispatch_command.h"
#include "platform/gtk/gtk_shell.h"
#include "smoke/smoke_page_host.h"

namespace qm {
extern EmbeddedFrontendAssets const PREVIEW_BENCH_PAGE_ASSETS;
}

int main()
{
    using namespace qm;
    auto port = test::smoke_report_port();
    if (!port)
        return 2;
    auto shell = create_gtk_shell();
    App app(*shell);
    shell->set_invoke_handler([&app, handlers = shell_command_handlers(), port = *port](Invocation& invocation) {
        if (test::answer_smoke_config(invocation, port))
            return true;
        return dispatch_command(app, handlers, invocation);
    });
    return test::build_and_run(*shell, PREVIEW_BENCH_PAGE_ASSETS);
}

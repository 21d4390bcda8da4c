// The product's main window and preview web views with a small page in place of the frontend: the
// page opens and closes previews through the shell's real commands on the orders of the benchmark
// runner, which listens on the port of QM_SMOKE_REPORT_PORT.

#include "platform/gtk/gtk_shell.h"
#include "smoke/smoke_page_host.h"

namespace qm {
extern EmbeddedFrontendAssets const PREVIEW_BENCH_PAGE_ASSETS;
}

int main() { return qm::test::run_with_shell_commands(qm::PREVIEW_BENCH_PAGE_ASSETS); }

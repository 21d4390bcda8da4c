// The main window with a page that opens the native folder chooser through the real dialog plugin and
// reports its answer to the test's listener ("smoke_config" gives the listener's port).

#include "smoke_page_host.h"

namespace qm {
extern EmbeddedFrontendAssets const DIALOG_PAGE_ASSETS;
}

int main() { return qm::test::run_with_shell_commands(qm::DIALOG_PAGE_ASSETS); }

#pragma once

#include "platform/shell.h"

#include <memory>

namespace qm {

/// The application's rules for its page in `shell`'s main window, for Shell::set_main_page_policy(): the page stays
/// on the application's origin and web addresses open in the user's browser; only the application's page may use the
/// microphone, and nothing else; a page whose process ended is loaded again, marked so, unless the window is closing;
/// the window shows the stored theme's background until the page paints; closing the window asks the page, and the
/// user when the page would lose work, in the page's language. Lives as long as `shell`.
std::unique_ptr<MainPagePolicy> app_page_policy(Shell& shell);

}

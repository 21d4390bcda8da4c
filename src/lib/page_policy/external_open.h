#pragma once

#include "platform/shell.h"

#include <string>

namespace qm {

/// Asks the runtime to open `url` in the user's browser, the way the page's own client asks it: from the main page,
/// with the write token the runtime hands that page (the runtime serves the application's origin only). A failure is
/// logged. Main thread.
void open_externally(Shell&, std::string const& url);

}

#pragma once

#include <string>
#include <webkit2/webkit2.h>

namespace qm {

/// Makes the main view report its first frames to the log (see FirstFrameLog): injects the
/// reporting script into the top frame and listens to it. Call once, before the view loads;
/// the content manager must outlive the process's event loop. Main thread.
void add_first_frame_signal(WebKitUserContentManager*);

/// Has the top frame run `source` at the start of every document. Main thread.
void add_document_start_script(WebKitUserContentManager*, std::string const& source);

}

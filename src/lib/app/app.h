#pragma once

#include "lib/preview/preview_webview_registry.h"
#include "lib/sidecar/runtime_sidecar.h"
#include "lib/update/downloaded_update.h"
#include "platform/shell.h"

namespace qm {

/// The application handle every command handler and hook receives: the shell
/// and the managed states. Lives until the process ends.
struct App {
    explicit App(Shell& shell)
        : shell(shell)
    {
    }
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    Shell& shell;

    // The managed states, each behind its own lock, created in this order.
    PreviewRegistryState registry;
    RuntimeSidecarState sidecar;
    DownloadedUpdateState update;
};

}

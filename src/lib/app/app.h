#pragma once

#include "lib/app/app_services.h"
#include "lib/preview/preview_webview_registry.h"
#include "lib/sidecar/runtime_sidecar.h"
#include "lib/sidecar/sidecar_output_task.h"
#include "lib/update/downloaded_update.h"
#include "platform/shell.h"

namespace qm {

/// The application handle every command handler and hook receives: the shell
/// and the managed states. Lives until the process ends.
struct App {
    App(Shell& shell, AppServices services)
        : shell(shell)
        , http(std::move(services.http))
        , app_data_dir(std::move(services.app_data_dir))
        , version(std::move(services.version))
        , updater_settings(std::move(services.updater_settings))
    {
    }
    explicit App(Shell& shell)
        : App(shell, production_app_services())
    {
    }
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    Shell& shell;

    // The update machinery's outside world (see AppServices).
    std::shared_ptr<Http> http;
    Result<std::filesystem::path> app_data_dir;
    std::string version;
    UpdaterSettings updater_settings;

    // The managed states, each behind its own lock, created in this order.
    PreviewRegistryState registry;
    RuntimeSidecarState sidecar;
    DownloadedUpdateState update;

    /// Records the sidecar's output; the exit waits for it briefly.
    SidecarOutputTask sidecar_output;
};

}

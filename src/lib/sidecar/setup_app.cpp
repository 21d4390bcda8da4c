/*
 * Prepares the runtime's folders and environment, starts the runtime and then sets the main
 * window's icon. Paths are resolved before anything is created, and folders are created before the
 * start, so an early error leaves no process behind. Only the icon step can fail with the runtime
 * already started, and it therefore stops it again.
 */
#include "lib/sidecar/setup_app.h"

#include "lib/sidecar/start_runtime_sidecar.h"
#include "lib/sidecar/stop_runtime_sidecar.h"
#include "lib/startup/data_dir.h"
#include "platform/os/os_error.h"
#include "product/product_config.h"

#include <fmt/format.h>

namespace qm {

namespace {

    namespace fs = std::filesystem;

    // The error names the folder: whoever reads it has to know what to repair.
    Result<void> create_folder_with_parents(fs::path const& directory)
    {
        // The error_code overload reports failure without throwing. A directory that already
        // exists is no failure, so later starts pass through here unchanged.
        std::error_code failure;
        fs::create_directories(directory, failure);
        if (failure)
            return error(fmt::format("Unable to create {}: {}", directory.string(), os_error_text(failure)));
        return {};
    }

}

Result<void> setup_app(App& app, EnvironmentLookup const& environment)
{
    fs::path data_dir = QM_TRY(resolve_data_dir(environment));
    fs::path logs_dir = data_dir / "logs";
    fs::path clamav_db_dir = data_dir / "runtime" / "clamav-db";
    fs::path const& resource_dir = app.shell.directories().resource_dir;
    if (resource_dir.empty())
        return error("Unable to resolve the application's resource directory");
    fs::path clamav_dir = resource_dir / "clamav";

    // The log file is opened during the sidecar's start, and opening creates the file but not its
    // folder.
    QM_TRY(create_folder_with_parents(logs_dir));
    QM_TRY(create_folder_with_parents(clamav_db_dir));
    std::string const& prefix = PRODUCT_CONFIG->technicalPrefix;
    // The runtime learns its folders and port from these names: a prefix of ABC gives
    // ABC_DATA_DIR, ABC_LOG_DIR and so on.
    std::vector<EnvironmentVariable> variables {
        { prefix + "_DATA_DIR", data_dir.string() },
        { prefix + "_LOG_DIR", logs_dir.string() },
        { prefix + "_CLAMAV_DIR", clamav_dir.string() },
        { prefix + "_CLAMAV_DB_DIR", clamav_db_dir.string() },
        { prefix + "_RUNTIME_PORT", std::to_string(PRODUCT_CONFIG->ports.installedRuntime) },
    };
    QM_TRY(start_runtime_sidecar(app,
        SidecarLaunch {
            .spawn = {
                .executable = resource_dir / PRODUCT_CONFIG->runtime.sidecarName,
                .arguments = {},
                .environment = environment_with(variables),
                .keeper = resource_dir / runtime_keeper_name(),
            },
            .log_path = logs_dir / "runtime-sidecar.log",
        }));

    if (auto icon = app.shell.set_window_icon("main", MAIN_WINDOW_ICON_PNG); !icon) {
        // The program ends on this error; the runtime must not outlive it and keep its port.
        stop_runtime_sidecar(app);
        return icon;
    }
    return {};
}

}

#pragma once

#include "common/result.h"
#include "lib/update/updater_settings.h"
#include "platform/os/environment.h"
#include "platform/os/http.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qm {

/// The application identifier; its data folder is named after it.
inline constexpr std::string_view APPLICATION_IDENTIFIER = "com.quillmere.desktop";

/// What the application reaches beyond the shell. Tests hand in their own.
struct AppServices {
    std::shared_ptr<Http> http;
    /// The application's data folder, or why it cannot be known.
    Result<std::filesystem::path> app_data_dir;
    /// The running application's version, a semantic version.
    std::string version;
    UpdaterSettings updater_settings;
};

/// The real network (HTTPS through libcurl), the data folder from the
/// environment, the built version and the application's updater settings.
AppServices production_app_services(EnvironmentLookup const& environment = process_environment);

}

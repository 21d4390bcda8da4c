/*
 * Picks the folder for the log file and wraps the logging set-up in a plugin. The level is set as
 * soon as log_plugin is called, while the file is opened only when the plugin's setup function
 * runs.
 */
#include "lib/startup/logging.h"

#include "common/fatal.h"
#include "common/text.h"
#include "lib/startup/data_dir.h"
#include "platform/log/log.h"
#include "platform/log/size_limited_log_file.h"
#include "product/product_config.h"

namespace qm {

std::optional<std::filesystem::path> resolve_log_dir(EnvironmentLookup const& environment)
{
    std::string override_name = PRODUCT_CONFIG->technicalPrefix + "_LOG_DIR";
    // A usable override returns before the home directory is looked up, so in that case the data
    // directory is neither chosen nor moved here.
    if (auto override_dir = environment(override_name.c_str());
        override_dir && is_valid_utf8(*override_dir) && !trim(*override_dir).empty())
        return std::filesystem::path(*override_dir);
    auto home = home_directory(environment);
    if (!home)
        return std::nullopt;
    return select_data_dir(*home) / "logs";
}

Plugin log_plugin(std::optional<std::filesystem::path> log_dir)
{
    log::logger().set_max_level(log::Level::Info);
    return Plugin {
        .name = "log",
        .setup = [log_dir = std::move(log_dir)](Shell&) -> Result<void> {
            // Having no folder is not a failure: set-up succeeds without a file, and fatal
            // messages get no observer from here.
            if (!log_dir)
                return {};
            auto file = log::SizeLimitedLogFile::open(*log_dir, PRODUCT_CONFIG->paths.logFileName);
            if (!file)
                return error("Unable to open the log file: " + file.error());
            log::logger().attach_file(std::move(*file));
            // A start that fails from here on must leave its reason in the log, not only on a terminal.
            set_fatal_observer([](std::string_view message) { log::error("{}", message); });
            return {};
        },
        .commands = {},
    };
}

}

/*
 * Assembles the services of a real run; the data folder stays a Result, so a failure to resolve it
 * can reach its later readers.
 */
#include "lib/app/app_services.h"

#include "platform/os/app_directories.h"
#include "platform/os/curl_http.h"

namespace qm {

AppServices production_app_services(EnvironmentLookup const& environment)
{
    return AppServices {
        .http = std::make_shared<CurlHttp>(),
        .app_data_dir = resolve_app_data_dir(APPLICATION_IDENTIFIER, environment),
        .version = QM_APPLICATION_VERSION,
        .updater_settings = application_updater_settings(),
    };
}

}

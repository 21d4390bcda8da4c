/*
 * Compile-time settings of the self-updater, copied into an owning UpdaterSettings value for the
 * application context.
 */
#pragma once

#include "platform/app_context.h"

#include <string>
#include <string_view>

namespace qm {

/// The key that release archives are signed with (made with minisign, key id 2B909D7EA4DBACD1).
inline constexpr std::string_view UPDATER_PUBLIC_KEY
    = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMkI5MDlEN0VBNERCQUNEMQpSV1RSck51a2ZwMlFLem9lVFpublVvTW9XUFBj"
      "aVlzSmNobEFnYmRSUlV6VlQvSTVxSmRHQ254Sgo=";

inline constexpr std::string_view UPDATER_ENDPOINT = "https://updates.quillmere.app/quillmere/latest.json";

inline UpdaterSettings application_updater_settings()
{
    // Designated initialisers have to follow the member order of UpdaterSettings; the views are
    // copied into owned strings because its members are std::string.
    return UpdaterSettings {
        .dangerous_insecure_transport_protocol = false,
        .endpoints = { std::string(UPDATER_ENDPOINT) },
        .pubkey = std::string(UPDATER_PUBLIC_KEY),
    };
}

}

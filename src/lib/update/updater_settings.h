#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

/// The self-updater's settings in the application context.
struct UpdaterSettings {
    /// Base64 of a whole minisign public-key file; signatures of update archives are checked against it.
    std::string pubkey;
    /// Never true here: endpoints must use https.
    bool dangerous_insecure_transport_protocol { false };
    /// The default endpoint. The update commands always bring their own URL.
    std::vector<std::string> endpoints;
};

/// The key that release archives are signed with (made with minisign, key id 2B909D7EA4DBACD1).
inline constexpr std::string_view UPDATER_PUBLIC_KEY
    = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMkI5MDlEN0VBNERCQUNEMQpSV1RSck51a2ZwMlFLem9lVFpublVvTW9XUFBjaVlzSmNobEFnYmRSUlV6VlQvSTVxSmRHQ254Sgo=";

inline constexpr std::string_view UPDATER_ENDPOINT = "https://updates.quillmere.app/quillmere/latest.json";

inline UpdaterSettings application_updater_settings()
{
    return UpdaterSettings {
        .pubkey = std::string(UPDATER_PUBLIC_KEY),
        .dangerous_insecure_transport_protocol = false,
        .endpoints = { std::string(UPDATER_ENDPOINT) },
    };
}

}

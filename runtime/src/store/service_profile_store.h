#pragma once

#include "store/database.h"
#include "store/secret_commit.h"

#include <optional>
#include <string>
#include <vector>

namespace qm {

/// A profile of a remote service that reads attachments: "audio" transcription, "video"
/// understanding or "ocr". `language` and `protocol` matter for audio only.
struct ServiceProfile {
    std::string kind;
    std::string id;
    std::string name;
    std::string base_url;
    std::string model;
    std::string api_key_env;
    std::string language;
    std::string protocol { "auto" };
    bool is_active {};
};

/// The built-in profiles, which the settings pages list; stored at start when missing.
std::vector<ServiceProfile> const& builtin_service_profiles();
Result<void> seed_builtin_service_profiles(Database&);

Result<std::vector<ServiceProfile>> list_service_profiles(Database&, std::string_view kind);
Result<std::optional<ServiceProfile>> find_service_profile(Database&, std::string_view kind, std::string_view id);
/// Inserts or replaces the profile; an active one becomes the kind's only active profile.
Result<void> save_service_profile(Database&, ServiceProfile const&);
/// The same in one transaction, together with the change of the secret that holds the profile's
/// key when there is one: both or neither.
Result<void> save_service_profile_with_key(
    Database&, SecretStore&, ServiceProfile const&, std::optional<SecretChange> const& key);
/// Makes the profile the kind's only active one.
Result<void> activate_service_profile(Database&, std::string_view kind, std::string_view id);
Result<void> delete_service_profile(Database&, std::string_view kind, std::string_view id);

}

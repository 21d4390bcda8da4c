#pragma once

#include "base/domain_error.h"
#include "common/json.h"
#include "store/conversation_store.h"
#include "store/database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct ModelProfile {
    std::string id;
    std::string name;
    std::string provider;
    std::string model;
    std::string base_url;
    std::string request_protocol;
    std::string transport_mode;
    std::string proxy_url;
    bool is_default {};
};

/// What the runtime knows of one model of a profile: the values in force with where they came
/// from, and the values its provider advertised when the model list was last recorded.
struct ModelCapability {
    std::string model_id;
    std::optional<std::int64_t> context_window;
    std::string vision_state { "unknown" };
    std::string source { "unknown" };
    std::string vision_source { "unknown" };
    std::optional<std::int64_t> advertised_context_window;
    std::optional<std::string> advertised_vision_state;
    std::string updated_at;
};

class SecretStore;

/// What a provider's model list said of one model; nothing where it said nothing.
struct AdvertisedModel {
    std::string model_id;
    std::optional<std::int64_t> context_window;
    std::optional<bool> vision_input;
};

/// The capability recorded from a model list of the provider: what it advertises, with manual values
/// kept in force.
ModelCapability advertised_capability(
    AdvertisedModel const&, std::optional<ModelCapability> const& known, std::string const& now);

/// The name of the secret that holds a profile's API key.
std::string model_profile_key_name(std::string_view profile_id);

/// Saves a profile from the settings form: a new one when its id is empty (the first profile is
/// the default one whatever the form said), else the stored one of that id (not found when there
/// is none), which stays the default. The advertised models join its catalogue with manual values
/// kept in force, and so does the profile's own model. `api_key`, when given, replaces its key.
/// All of it is saved, or nothing.
DomainResult<ModelProfile> save_model_profile_with_key(Database&, SecretStore&, ModelProfile, bool make_default,
    std::vector<AdvertisedModel> const&, std::optional<std::string> const& api_key);
/// Deletes the profile (not found when there is none) with its catalogue and its key, all or nothing.
DomainResult<void> delete_model_profile_with_key(Database&, SecretStore&, std::string_view id);

/// Profiles in the order they were created.
Result<std::vector<ModelProfile>> list_model_profiles(Database&);
Result<std::optional<ModelProfile>> find_model_profile(Database&, std::string_view id);
/// Inserts the profile or replaces the stored one of its id.
Result<void> save_model_profile(Database&, ModelProfile const&);
/// Makes the profile the only default one.
Result<void> set_default_model_profile(Database&, std::string_view id);
/// Deletes the profile and its catalogue; when it was the default, the oldest other one takes over.
Result<void> delete_model_profile(Database&, std::string_view id);
/// The default profile (the first marked one), if any.
Result<std::optional<ModelProfile>> default_model_profile(Database&);

/// The conversation as asked for, or, when it names no profile, with the default profile and its model.
Result<NewConversation> with_default_model(Database&, NewConversation);

/// The catalogue of a profile in its stored order.
Result<std::vector<ModelCapability>> list_model_capabilities(Database&, std::string_view profile_id);
Result<std::optional<ModelCapability>> find_model_capability(
    Database&, std::string_view profile_id, std::string_view model_id);
/// Stores the capability, keeping a known model's place and appending a new one.
Result<void> save_model_capability(Database&, std::string_view profile_id, ModelCapability const&);
Result<void> delete_model_capability(Database&, std::string_view profile_id, std::string_view model_id);

Json to_json(ModelCapability const&);

}

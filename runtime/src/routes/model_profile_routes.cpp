/*
 * Manages model provider profiles, their API keys and the catalogue of models known for each.
 * Profile data goes through the store and keys through the secret store, under a name derived from
 * the profile id; the two meet when a profile is saved, deleted or shown. Drafts are checked by
 * profile_from, which saving, preview and protocol detection share. Routes that ask a provider
 * read the profile and key first, make the request outside the store, and enter the store again if
 * there is something to record.
 */
#include "routes/routes.h"

#include "base/random.h"
#include "base/time_stamps.h"
#include "providers/model_listing.h"
#include "routes/body_fields.h"
#include "secrets/secret_store.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/model_profile_store.h"
#include "store/store.h"

#include <fmt/format.h>

namespace qm {

namespace {

    // One accepted provider: the id that requests send and the name given to a profile left
    // unnamed.
    struct ProviderKind {
        std::string_view id;
        std::string_view default_name;
    };
    // profile_from looks providers up here, but its error text and its request_protocol branch
    // spell ids out themselves, so a new entry needs changes there too.
    constexpr ProviderKind PROVIDERS[] { { "openai_compatible", "OpenAI-compatible" }, { "anthropic", "Anthropic" },
        { "google_genai", "Gemini" } };

    // The key itself stays out of this reply: just its presence and length are shown. The separate
    // api-key route returns the value.
    Json to_json(ModelProfile const& profile, SecretStore const& secrets)
    {
        return {
            { "id", profile.id },
            { "name", profile.name },
            { "provider", profile.provider },
            { "model", profile.model },
            { "base_url", profile.base_url },
            { "api_key_configured", secrets.get(model_profile_key_name(profile.id)).has_value() },
            { "api_key_length", secrets.length(model_profile_key_name(profile.id)) },
            { "request_protocol", profile.request_protocol },
            { "transport_mode", profile.transport_mode },
            { "proxy_url", profile.proxy_url },
            { "is_default", profile.is_default },
        };
    }

    // Builds `models` and `capabilities` in one loop, so position n in both lists describes the
    // same model. Preview builds the same shape from a provider's answer.
    Result<Json> catalog(Database& db, ModelProfile const& profile)
    {
        Json models = Json::array();
        Json capabilities = Json::array();
        for (auto const& capability : QM_TRY(list_model_capabilities(db, profile.id))) {
            models.push_back(capability.model_id);
            capabilities.push_back(to_json(capability));
        }
        return Json { { "base_url", profile.base_url }, { "models", std::move(models) },
            { "capabilities", std::move(capabilities) } };
    }

    // The members of a profile write that every operation reads, checked as the settings form does.
    Reply<ModelProfile> profile_from(Json const& body)
    {
        // The id is left unset here: saving fills it from the body, while preview and detection
        // have no use for it.
        ModelProfile profile;
        profile.provider = QM_TRY(required_string(body, "provider"));
        // Searches by the id member through a projection; `kind` is used again below for the
        // default name, so it must be checked against the end first.
        auto kind = std::ranges::find(PROVIDERS, profile.provider, &ProviderKind::id);
        if (kind == std::end(PROVIDERS))
            return fail_field(
                { "body", "provider" }, "Must be \"openai_compatible\", \"anthropic\" or \"google_genai\"");
        profile.name = trimmed(QM_TRY(required_string(body, "name", MAX_NAME_BYTES)));
        // A blank name falls back to the provider's, so "google_genai" with the name "  " is
        // stored as "Gemini".
        if (profile.name.empty())
            profile.name = kind->default_name;
        // May be empty, because a model list can be previewed before a model is chosen. The save
        // route refuses an empty model itself.
        profile.model = trimmed(QM_TRY(required_string(body, "model")));
        profile.base_url = trimmed(QM_TRY(required_string(body, "base_url")));
        // The ternary holds two rules. An empty URL is an error just for openai_compatible, so
        // "anthropic" with "" passes; a non-empty URL must be a web address whichever provider is
        // chosen.
        if (profile.base_url.empty() ? profile.provider == "openai_compatible" : !is_web_address(profile.base_url))
            return fail_field(
                { "body", "base_url" }, "Use an http or https API URL (required for OpenAI-compatible profiles)");
        // The other two providers accept a single value, yet the member is still required of them.
        if (profile.provider == "openai_compatible")
            profile.request_protocol
                = QM_TRY(required_choice(body, "request_protocol", { "chat_completions", "responses" }));
        else
            profile.request_protocol = QM_TRY(required_choice(body, "request_protocol", { "provider_native" }));
        profile.transport_mode = QM_TRY(required_choice(body, "transport_mode", { "system", "direct", "proxy" }));
        profile.proxy_url = trimmed(QM_TRY(optional_string(body, "proxy_url")).value_or(""));
        // A proxy URL left in the form while the route is "system" or "direct" is dropped without
        // being checked, so it cannot be saved by accident.
        if (profile.transport_mode != "proxy")
            profile.proxy_url.clear();
        else if (!is_web_address(profile.proxy_url))
            return fail_field({ "body", "proxy_url" }, "A proxy route needs an http or https proxy URL");
        return profile;
    }

    // Reads the models that the page found in a preview and sends along when saving. A missing
    // member and null both mean none; any other value that is not a list is an error.
    Reply<std::vector<AdvertisedModel>> discovered_models(Json const& body)
    {
        std::vector<AdvertisedModel> entries;
        auto found = body.find("discovered_models");
        if (found == body.end() || found->is_null())
            return entries;
        if (!found->is_array())
            return fail_field({ "body", "discovered_models" }, "Must be a list of models");
        for (auto const& entry : *found) {
            // Each earlier entry was either appended or ended the function, so the size of
            // `entries` is the position of the current one. The third model's failure is reported
            // at index "2".
            auto index = std::to_string(entries.size());
            if (!entry.is_object() || !entry.contains("model_id") || !entry["model_id"].is_string()
                || trimmed(entry["model_id"].get<std::string>()).empty())
                return fail_field({ "body", "discovered_models", index, "model_id" }, "Each model needs a model_id");
            // The default makes a missing member look like null, so both mean "not known".
            auto window = entry.value("context_window", Json());
            // The type is tested before the value is read as an integer. 8192 passes; 0, -1,
            // 8192.5 and "8192" are refused.
            if (!window.is_null() && !(window.is_number_integer() && window.get<std::int64_t>() > 0))
                return fail_field({ "body", "discovered_models", index, "context_window" },
                    "Must be a positive whole number or null");
            auto vision = entry.value("vision_input", Json());
            if (!vision.is_null() && !vision.is_boolean())
                return fail_field(
                    { "body", "discovered_models", index, "vision_input" }, "Must be true, false or null");
            // Null becomes nullopt, which keeps "not advertised" apart from a vision_input of
            // false.
            entries.push_back({ .model_id = trimmed(entry["model_id"].get<std::string>()),
                .context_window = window.is_null() ? std::nullopt : std::optional(window.get<std::int64_t>()),
                .vision_input = vision.is_null() ? std::nullopt : std::optional(vision.get<bool>()) });
        }
        return entries;
    }

    // A provider that could not be asked, or refused: the page shows the text as it stands.
    std::unexpected<ApiFailure> fail_provider(std::string text) { return fail(502, std::move(text)); }

    // Gathers what the provider calls need from a profile. The key is a separate argument because
    // a profile does not carry it: it comes from the form or from the secret store.
    ProviderEndpoint endpoint_of(ModelProfile const& profile, std::string api_key)
    {
        return { .provider = profile.provider,
            .base_url = profile.base_url,
            .api_key = std::move(api_key),
            .model = profile.model,
            .route = { .transport_mode = profile.transport_mode, .proxy_url = profile.proxy_url } };
    }

    // The key of a draft: the one typed, else (for a stored profile, whose field shows the mask) the stored one.
    Reply<std::string> draft_key(Json const& body, Store& store, SecretStore const& secrets)
    {
        auto typed = QM_TRY(optional_string(body, "api_key"));
        // A typed key wins. An empty field or a mask counts as not typed and falls through to the
        // stored key.
        if (typed && !typed->empty() && !is_secret_mask(*typed))
            return *typed;
        auto id = QM_TRY(optional_string(body, "id"));
        // A draft that was never saved has no stored key. The empty string is a valid result, and
        // the caller decides what to do with it.
        if (!id)
            return std::string();
        // An id that names no profile is a failure, while a profile without a key gives an empty
        // string.
        auto profile = QM_TRY(store.with([&](Database& db) { return existing_model_profile(db, *id); }));
        return secrets.get(model_profile_key_name(profile.id)).value_or("");
    }

    // Shows a listed model in the form of a catalogue entry without saving it. With a context
    // window of 8192 and no word on vision, source is "provider" while vision_state and
    // vision_source are both "unknown".
    Json capability_of(ListedModel const& model)
    {
        // vision_input has three states: absent, true and false. The outer test asks whether the
        // provider said anything, the inner one what it said.
        return { { "model_id", model.id },
            { "context_window", model.context_window ? Json(*model.context_window) : Json() },
            { "vision_state", model.vision_input ? (*model.vision_input ? "supported" : "unsupported") : "unknown" },
            { "source", model.context_window ? "provider" : "unknown" },
            { "vision_source", model.vision_input ? "provider" : "unknown" } };
    }

    // Shared by the manual and the automatic capability routes, so both trim the id and refuse a
    // blank one before looking anything up.
    Reply<std::string> model_id_of(Json const& body)
    {
        auto model_id = trimmed(QM_TRY(required_string(body, "model_id")));
        if (model_id.empty())
            return fail_field({ "body", "model_id" }, "Enter a model id");
        return model_id;
    }

}

void register_model_profile_routes(Router& api, Services& services)
{
    Store& store = services.store;
    SecretStore& secrets = services.secrets;

    api.add("GET", "/model-profiles", [&store, &secrets](RouteRequest const&) -> Reply<Json> {
        Json list = Json::array();
        // The profiles are read in one store call; the key details are added afterwards, outside
        // it.
        for (auto const& profile : QM_TRY(store.with([](Database& db) { return list_model_profiles(db); })))
            list.push_back(to_json(profile, secrets));
        return list;
    });

    api.add("POST", "/model-profiles", [&store, &secrets](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto profile = QM_TRY(profile_from(body));
        // Checked here and not in profile_from, because preview and detection accept a draft
        // without a model.
        if (profile.model.empty())
            return fail_field({ "body", "model" }, "Choose the profile's default model");
        auto id = QM_TRY(optional_string(body, "id"));
        auto api_key = QM_TRY(optional_string(body, "api_key"));
        auto is_default = QM_TRY(optional_bool(body, "is_default")).value_or(false);
        // The last check of the body. From here on it is known to be well formed, so the store is
        // not entered for a request that would be refused.
        auto models = QM_TRY(discovered_models(body));
        profile.id = id.value_or("");
        // A key equal to the mask of the stored one is the page echoing the mask back: it keeps the key.
        if (api_key && (api_key->empty() || is_secret_mask(*api_key)))
            api_key.reset();
        auto saved = QM_TRY(store.with([&](Database& db) {
            return save_model_profile_with_key(db, secrets, profile, is_default, models, api_key);
        }));
        // Built from what the save returned and not from the draft, whose id may still be empty.
        return to_json(saved, secrets);
    });

    api.add(
        "POST", "/model-profiles/{profile_id}/default", [&store, &secrets](RouteRequest const& request) -> Reply<Json> {
            return store.with([&](Database& db) -> Reply<Json> {
                // An unknown profile fails here, before the default is touched.
                auto profile = QM_TRY(existing_model_profile(db, request.param("profile_id")));
                QM_TRY(set_default_model_profile(db, profile.id));
                // `profile` was read before the change, so the flag is set by hand to match the
                // store without reading it again.
                profile.is_default = true;
                return to_json(profile, secrets);
            });
        });

    api.add("DELETE", "/model-profiles/{profile_id}", [&store, &secrets](RouteRequest const& request) -> Reply<Json> {
        QM_TRY(store.with(
            [&](Database& db) { return delete_model_profile_with_key(db, secrets, request.param("profile_id")); }));
        return Json { { "deleted", true } };
    });

    api.add_secret_read(
        "/model-profiles/{profile_id}/api-key", [&store, &secrets](RouteRequest const& request) -> Reply<Json> {
            // The profile is looked up before its key, so an unknown profile and a profile without
            // a key give different failures.
            auto profile = QM_TRY(
                store.with([&](Database& db) { return existing_model_profile(db, request.param("profile_id")); }));
            auto key = secrets.get(model_profile_key_name(profile.id));
            if (!key)
                return fail_not_found("No API key is stored for this profile");
            return Json { { "api_key", *key } };
        });

    api.add("GET", "/model-profiles/{profile_id}/models", [&store](RouteRequest const& request) -> Reply<Json> {
        return store.with([&](Database& db) -> Reply<Json> {
            // catalog returns a Result and the handler a Reply, so the value is unwrapped and
            // wrapped again.
            return QM_TRY(catalog(db, QM_TRY(existing_model_profile(db, request.param("profile_id")))));
        });
    });

    // The model list of an unsaved draft, read from its endpoint into the form only.
    api.add_outbound(
        "POST", "/model-profiles/models/preview", [&store, &secrets](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            auto profile = QM_TRY(profile_from(body));
            auto key = QM_TRY(draft_key(body, store, secrets));
            // draft_key gives an empty string when nothing was typed or stored. It is refused
            // here, before any request goes to the provider.
            if (key.empty())
                return fail(409, "Enter an API key before reading the model list.");
            auto models = list_provider_models(endpoint_of(profile, key));
            if (!models)
                return fail_provider(models.error());
            Json ids = Json::array();
            Json capabilities = Json::array();
            // Both lists are filled in the provider's order, so their positions match as in
            // catalog.
            for (auto const& model : *models) {
                ids.push_back(model.id);
                capabilities.push_back(capability_of(model));
            }
            return Json { { "base_url", profile.base_url }, { "models", std::move(ids) },
                { "capabilities", std::move(capabilities) } };
        });

    api.add_outbound("POST", "/model-profiles/models/detect-protocol",
        [&store, &secrets](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            // profile_from still requires a valid request_protocol, so the page must send one
            // although it is what this route finds out. endpoint_of does not pass it on, so it has
            // no influence on the detection.
            auto profile = QM_TRY(profile_from(body));
            if (profile.provider != "openai_compatible")
                return fail_field({ "body", "provider" }, "Only OpenAI-compatible endpoints have a request protocol");
            // Unlike preview, an empty key is not refused here but handed to the detection as it
            // is.
            auto detection = detect_request_protocol(endpoint_of(profile, QM_TRY(draft_key(body, store, secrets))));
            if (!detection)
                return fail_provider(detection.error());
            return Json { { "request_protocol", detection->request_protocol }, { "outcome", detection->outcome } };
        });

    // The stored profile's model list read again and recorded as its catalogue.
    api.add_outbound("POST", "/model-profiles/{profile_id}/models/refresh",
        [&store, &secrets](RouteRequest const& request) -> Reply<Json> {
            // This store call ends before the provider is asked, so a slow endpoint is not waited
            // for inside a store callback.
            auto profile = QM_TRY(
                store.with([&](Database& db) { return existing_model_profile(db, request.param("profile_id")); }));
            auto key = secrets.get(model_profile_key_name(profile.id));
            if (!key)
                return fail(409, "Save an API key before reading the model list.");
            // A failure here returns before the transaction begins, so the old catalogue stays
            // untouched.
            auto models = list_provider_models(endpoint_of(profile, *key));
            if (!models)
                return fail_provider(models.error());
            return store.with([&](Database& db) -> Reply<Json> {
                // The models are saved in one transaction. A failure halfway, say at the third of
                // five, returns before the commit.
                auto transaction = QM_TRY(Transaction::begin(db));
                // Taken once, so the entries of one refresh share the same time.
                auto now = utc_now();
                // This loop saves what the provider lists and deletes nothing: a model that is no
                // longer listed keeps its entry until it is removed through the DELETE route.
                for (auto const& model : *models) {
                    // The entry known so far is handed to advertised_capability together with the
                    // new values, so the merge can take it into account.
                    auto known = QM_TRY(find_model_capability(db, profile.id, model.id));
                    QM_TRY(save_model_capability(db, profile.id,
                        advertised_capability({ model.id, model.context_window, model.vision_input }, known, now)));
                }
                QM_TRY(transaction.commit());
                // Read after the commit, so the reply also contains entries that this refresh did
                // not touch.
                return QM_TRY(catalog(db, profile));
            });
        });

    api.add(
        "PUT", "/model-profiles/{profile_id}/model-capabilities", [&store](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            auto model_id = QM_TRY(model_id_of(body));
            // Null is a real value here and clears the window. Demanding the member keeps a
            // forgotten one from being taken for that.
            if (!body.contains("context_window"))
                return fail_field({ "body", "context_window" }, "Field required: a positive whole number or null");
            // The smallest accepted value is 1; null arrives as nullopt.
            auto context_window = QM_TRY(optional_integer(body, "context_window", 1));
            auto vision_state
                = QM_TRY(required_choice(body, "vision_state", { "supported", "unsupported", "unknown" }));
            return store.with([&](Database& db) -> Reply<Json> {
                auto profile = QM_TRY(existing_model_profile(db, request.param("profile_id")));
                // A model that the catalogue does not hold yet starts from a blank entry, so this
                // route can also add models that the provider does not list.
                auto capability = QM_TRY(find_model_capability(db, profile.id, model_id))
                                      .value_or(ModelCapability { .model_id = model_id });
                capability.context_window = context_window;
                capability.vision_state = vision_state;
                // Both sources become "manual", even if just one value differs from before. The
                // advertised values are not touched, so what the provider last said stays in the
                // entry.
                capability.source = "manual";
                capability.vision_source = "manual";
                capability.updated_at = utc_now();
                QM_TRY(save_model_capability(db, profile.id, capability));
                return to_json(capability);
            });
        });

    // What the endpoint advertises now for one model; anything it does not advertise keeps its value.
    api.add_outbound("POST", "/model-profiles/{profile_id}/model-capabilities/auto",
        [&store, &secrets](RouteRequest const& request) -> Reply<Json> {
            auto model_id = QM_TRY(model_id_of(QM_TRY(read_json_body(request.http))));
            auto profile = QM_TRY(
                store.with([&](Database& db) { return existing_model_profile(db, request.param("profile_id")); }));
            // A profile can be saved without a URL unless it is openai_compatible, but this route
            // refuses it even for the other providers.
            if (profile.base_url.empty())
                return fail_coded(409, "capability_url_missing", "Set an API URL before reading model capabilities.");
            auto key = secrets.get(model_profile_key_name(profile.id));
            if (!key)
                return fail_coded(409, "capability_key_missing", "Save an API key before reading model capabilities.");
            auto models = list_provider_models(endpoint_of(profile, *key));
            if (!models)
                return fail_provider(models.error());
            // The ids must match exactly, including case; just the requested id has been trimmed.
            auto listed = std::ranges::find(*models, model_id, &ListedModel::id);
            if (listed == models->end())
                return fail_coded(409, "capability_model_not_listed",
                    fmt::format("{} does not list {}.", profile.base_url, model_id));
            // With neither value advertised there is nothing to record, so the entry and its
            // updated_at stay as they are.
            if (!listed->context_window && !listed->vision_input)
                return fail_coded(409, "capability_not_advertised",
                    fmt::format(
                        "{} advertises no context window or vision support for {}.", profile.base_url, model_id));
            return store.with([&](Database& db) -> Reply<Json> {
                // As in the manual route, a model without an entry starts from a blank one, which
                // the provider's values then fill.
                auto capability = QM_TRY(find_model_capability(db, profile.id, model_id))
                                      .value_or(ModelCapability { .model_id = model_id });
                // The two halves are independent. If the provider advertises a window of 128000
                // but nothing on vision, the window's source becomes "provider" while a vision
                // state set by hand stays "manual".
                if (listed->context_window) {
                    capability.advertised_context_window = listed->context_window;
                    capability.context_window = listed->context_window;
                    capability.source = "provider";
                }
                if (listed->vision_input) {
                    // Stored twice: once as the provider's own statement and once as the value in
                    // effect, which a manual edit may later change without losing the first.
                    capability.advertised_vision_state = *listed->vision_input ? "supported" : "unsupported";
                    // Dereferencing is valid because the line above has just set the optional.
                    capability.vision_state = *capability.advertised_vision_state;
                    capability.vision_source = "provider";
                }
                capability.updated_at = utc_now();
                QM_TRY(save_model_capability(db, profile.id, capability));
                return to_json(capability);
            });
        });

    api.add("DELETE", "/model-profiles/{profile_id}/model-capabilities",
        [&store](RouteRequest const& request) -> Reply<Json> {
            auto model_id = QM_TRY(required_query(request.http, "model_id"));
            return store.with([&](Database& db) -> Reply<Json> {
                auto profile = QM_TRY(existing_model_profile(db, request.param("profile_id")));
                // Looked up for the failure alone, the found entry is not used: without it,
                // deleting a model that is not in the catalogue would not get this not-found
                // message.
                QM_TRY(require_found(
                    find_model_capability(db, profile.id, model_id), "The catalogue does not list this model"));
                QM_TRY(delete_model_capability(db, profile.id, model_id));
                // Replies with the catalogue as it stands after the deletion, so the page can show
                // it without another request.
                return QM_TRY(catalog(db, profile));
            });
        });
}

}

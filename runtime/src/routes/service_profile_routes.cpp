/*
 * Manages the audio, video and OCR service profiles and their API keys. One loop registers the
 * same five routes for each kind, and the handlers differ only in the kind and path they captured.
 * Profile rows live in the store, while keys are read through ProfileKeys, which picks the place
 * from the profile's `api_key_env`. A save hands the row and an optional key change to one store
 * function. Profile records tell whether a key exists and how long it is; the key itself is
 * returned by a separate secret-read route.
 */
#include "routes/routes.h"

#include "base/domain_error.h"
#include "routes/body_fields.h"
#include "secrets/secret_store.h"
#include "server/router.h"
#include "services.h"
#include "settings/environment_variables.h"
#include "store/service_profile_store.h"
#include "store/store.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

namespace {

    // Pairs the kind, used in store lookups and in secret names, with the base path of its routes.
    // Changing a kind's text would cut existing rows and keys off from their routes.
    struct ProfileKind {
        char const* kind;
        char const* collection;
    };
    constexpr ProfileKind KINDS[] { { "audio", "/audio-transcription-profiles" },
        { "video", "/video-understanding-profiles" }, { "ocr", "/ocr-profiles" } };

    // Where a profile's key lives: in the managed environment variable that the profile names, so
    // that profiles of one provider share it, or else in a secret of the profile's own.
    class ProfileKeys {
    public:
        // Both references are kept, so the two objects must outlive this one and the handlers that
        // share it.
        ProfileKeys(SecretStore& secrets, EnvironmentVariables& environment)
            : m_secrets(secrets)
            , m_environment(environment)
        {
        }

        // Gives no value when the chosen place holds no key. It does not try the other place, so a
        // profile that names an unset variable has no key even if a secret of its own exists.
        std::optional<std::string> get(ServiceProfile const& profile) const
        {
            return profile.api_key_env.empty() ? m_secrets.get(own_name(profile))
                                               : m_environment.value(profile.api_key_env);
        }

        /// The change that stores a new key for the profile.
        static SecretChange key_change(ServiceProfile const& profile, std::string const& key)
        {
            // Makes the same choice as get(), and the two must agree or a saved key would not be
            // found again. It only describes the change; the caller has it written. With a
            // variable named, the new key also applies to other profiles that name it.
            return { profile.api_key_env.empty() ? own_name(profile)
                                                 : EnvironmentVariables::secret_name(profile.api_key_env),
                key };
        }

        Json to_json(ServiceProfile const& profile) const
        {
            Json record { { "id", profile.id }, { "name", profile.name }, { "base_url", profile.base_url },
                { "model", profile.model }, { "api_key_env", profile.api_key_env } };
            // The other kinds have no language or protocol, so their records omit both members.
            if (profile.kind == "audio") {
                record["language"] = profile.language;
                record["protocol"] = profile.protocol;
            }
            auto key = get(profile);
            record["is_active"] = profile.is_active;
            // The record shows the key's presence and length, never its text; without a key the
            // length is 0.
            record["api_key_configured"] = key.has_value();
            record["api_key_length"] = key ? character_count(*key) : 0;
            return record;
        }

    private:
        static std::string own_name(ServiceProfile const& profile)
        {
            // The kind is part of the name because ids are looked up per kind: id "x" gives
            // service-profile:audio:x and service-profile:ocr:x, two separate secrets.
            return fmt::format("service-profile:{}:{}", profile.kind, profile.id);
        }

        SecretStore& m_secrets;
        EnvironmentVariables& m_environment;
    };

    // Turns a request body into a checked profile and stops at the first bad field. The kind comes
    // from the route, not from the body. The API key is not handled here; the POST handler reads
    // it.
    Reply<ServiceProfile> profile_from(std::string const& kind, Json const& body)
    {
        ServiceProfile profile { .kind = kind };
        profile.id = trimmed(QM_TRY(required_string(body, "id")));
        if (profile.id.empty())
            return fail_field({ "body", "id" }, "The profile needs an id");
        profile.name = trimmed(QM_TRY(required_string(body, "name", MAX_NAME_BYTES)));
        if (profile.name.empty())
            return fail_field({ "body", "name" }, "The profile needs a name");
        profile.base_url = trimmed(QM_TRY(required_string(body, "base_url")));
        if (!is_web_address(profile.base_url))
            return fail_field({ "body", "base_url" }, "Use an http or https endpoint URL");
        profile.model = trimmed(QM_TRY(required_string(body, "model")));
        if (profile.model.empty())
            return fail_field({ "body", "model" }, "The profile needs a model");
        profile.api_key_env = trimmed(QM_TRY(required_string(body, "api_key_env")));
        // The member must be present but may be empty, which means that the profile keeps its key
        // in its own secret.
        if (!profile.api_key_env.empty() && !EnvironmentVariables::is_valid_name(profile.api_key_env))
            return fail_field({ "body", "api_key_env" }, "Use letters, digits and _, not starting with a digit");
        if (kind == "audio") {
            profile.language = trimmed(QM_TRY(optional_string(body, "language")).value_or(""));
            // A missing protocol becomes "auto", but one that is present must match exactly, so an
            // empty string is refused.
            profile.protocol = QM_TRY(optional_string(body, "protocol")).value_or("auto");
            if (profile.protocol != "openai_compatible" && profile.protocol != "qianwen_filetrans"
                && profile.protocol != "auto")
                return fail_field(
                    { "body", "protocol" }, "Must be \"openai_compatible\", \"qianwen_filetrans\" or \"auto\"");
        }
        profile.is_active = QM_TRY(required_bool(body, "is_active"));
        return profile;
    }

    // Looks within one kind, so the id of a video profile is not found through the OCR routes.
    DomainResult<ServiceProfile> existing_profile(Database& db, std::string const& kind, std::string_view id)
    {
        return require_found(find_service_profile(db, kind, id), "Profile not found");
    }

}

void register_service_profile_routes(Router& api, Services& services)
{
    Store& store = services.store;
    // Shared ownership keeps the object alive for as long as a handler holds it, after this
    // function has returned.
    auto keys = std::make_shared<ProfileKeys>(services.secrets, services.environment);

    for (auto [kind_name, collection] : KINDS) {
        // Handlers capture this string by value, so each keeps the kind of its own pass through
        // the loop.
        std::string kind = kind_name;
        std::string base = collection;

        api.add("GET", base, [&store, keys, kind](RouteRequest const&) -> Reply<Json> {
            Json list = Json::array();
            for (auto const& profile :
                QM_TRY(store.with([&](Database& db) { return list_service_profiles(db, kind); })))
                list.push_back(keys->to_json(profile));
            return list;
        });

        api.add("POST", base, [&store, &services, keys, kind](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            auto profile = QM_TRY(profile_from(kind, body));
            auto api_key = QM_TRY(optional_string(body, "api_key"));
            // The key named by `api_key_env` is that environment variable's value.
            if (api_key && !profile.api_key_env.empty())
                QM_TRY(refuse_nul(*api_key, { "body", "api_key" }));
            // A mask sent back is the page echoing the stored key: it keeps the key.
            std::optional<SecretChange> key;
            // A missing, empty or masked key leaves `key` unset, and the save is then given no key
            // change. Sending an empty string therefore does not delete a stored key.
            if (api_key && !api_key->empty() && !is_secret_mask(*api_key))
                key = ProfileKeys::key_change(profile, *api_key);
            // Row and key go into one call, so this handler never saves the one without passing
            // the other along.
            QM_TRY(store.with(
                [&](Database& db) { return save_service_profile_with_key(db, services.secrets, profile, key); }));
            // Built after the save, so that the key fields reflect what is stored now. If
            // `api_key_env` changed and no key was sent, they describe the newly named place.
            return keys->to_json(profile);
        });

        api.add(
            "POST", base + "/{profile_id}/activate", [&store, keys, kind](RouteRequest const& request) -> Reply<Json> {
                return store.with([&](Database& db) -> Reply<Json> {
                    auto profile = QM_TRY(existing_profile(db, kind, request.param("profile_id")));
                    QM_TRY(activate_service_profile(db, kind, profile.id));
                    // The row was read before the activation, so the copy is updated by hand for
                    // the reply.
                    profile.is_active = true;
                    return keys->to_json(profile);
                });
            });

        api.add("DELETE", base + "/{profile_id}", [&store, kind](RouteRequest const& request) -> Reply<Json> {
            return store.with([&](Database& db) -> Reply<Json> {
                auto profile = QM_TRY(existing_profile(db, kind, request.param("profile_id")));
                auto const& builtins = builtin_service_profiles();
                // Checked after the lookup and before the delete: an unknown id is reported as not
                // found, and a built-in one gives 409 and stays. Both kind and id must match, so
                // an id that is built in for one kind can be deleted under another.
                if (std::ranges::any_of(builtins, [&](ServiceProfile const& builtin) {
                        return builtin.kind == kind && builtin.id == profile.id;
                    }))
                    return fail(409, "Built-in profiles cannot be deleted");
                QM_TRY(delete_service_profile(db, kind, profile.id));
                return Json { { "deleted", true } };
            });
        });

        api.add_secret_read(
            base + "/{profile_id}/api-key", [&store, keys, kind](RouteRequest const& request) -> Reply<Json> {
                auto profile = QM_TRY(
                    store.with([&](Database& db) { return existing_profile(db, kind, request.param("profile_id")); }));
                auto key = keys->get(profile);
                // The profile exists here but has no key, so the message differs from the one for
                // an unknown profile.
                if (!key)
                    return fail_not_found("No API key is stored for this profile");
                return Json { { "api_key", *key } };
            });
    }
}

}

/*
 * Serves the routes that list, create, change, enable, delete and search the recipients of IM
 * channels. A write body is first checked and reduced to a `ChannelWrite`; the channel record and
 * its credentials then go to the store and the secret store in one call. What that call returns is
 * passed to the IM service to announce, so a failed write announces nothing. Create and full
 * update share one `save` closure, and the enabled switch repeats its credential rule. The
 * handlers refer to the store, the secrets and the IM service, which must outlive the router.
 */
#include "routes/routes.h"

#include "base/random.h"
#include "base/time_stamps.h"
#include "im/im_service.h"
#include "routes/body_fields.h"
#include "secrets/secret_store.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/store.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <httplib.h>

namespace qm {

namespace {

    constexpr std::size_t MAX_CHANNEL_NAME_LENGTH = 80;
    constexpr std::size_t MAX_APP_ID_LENGTH = 256;
    constexpr std::size_t MAX_SECRET_LENGTH = 2048;

    // A checked request body. An empty `app_secret` or an unset optional means that the request
    // brings no new value for that credential, not that the stored one is to be removed.
    struct ChannelWrite {
        std::string name;
        std::string app_id;
        std::string app_secret;
        bool enabled {};
        std::optional<std::string> verification_token;
        std::optional<std::string> encrypt_key;
    };

    Reply<ChannelWrite> channel_write(Json const& body)
    {
        ChannelWrite write;
        write.name = trimmed(QM_TRY(required_string(body, "name", MAX_NAME_BYTES)));
        if (write.name.empty() || write.name.size() > MAX_CHANNEL_NAME_LENGTH)
            return fail_field({ "body", "name" }, "Name the bot in at most 80 characters");
        write.app_id = trimmed(QM_TRY(required_string(body, "app_id")));
        if (write.app_id.empty() || write.app_id.size() > MAX_APP_ID_LENGTH)
            return fail_field({ "body", "app_id" }, "Enter the App ID (at most 256 characters)");
        // A missing secret becomes an empty string, so a client can rename or disable a channel
        // without sending the secret again.
        write.app_secret = QM_TRY(optional_string(body, "app_secret")).value_or("");
        write.enabled = QM_TRY(required_bool(body, "enabled"));
        // Both optional credentials follow the same rule: a missing or blank value leaves the
        // target unset, so it makes no entry in the list of changes later. "  abc " is kept as
        // "abc".
        for (auto [field, target] : { std::pair { "verification_token", &write.verification_token },
                 std::pair { "encrypt_key", &write.encrypt_key } }) {
            auto value = QM_TRY(optional_string(body, field));
            if (value && !trimmed(*value).empty())
                *target = trimmed(*value);
        }
        // `app_secret` is wrapped in an optional just to share this loop; unlike the other two it
        // is checked and stored untrimmed.
        for (auto const& [field, value] : { std::pair { "app_secret", std::optional(write.app_secret) },
                 std::pair { "verification_token", write.verification_token },
                 std::pair { "encrypt_key", write.encrypt_key } }) {
            if (value && value->size() > MAX_SECRET_LENGTH)
                return fail_field({ "body", field }, "At most 2048 characters");
            // A client may send back the masked form it was shown. Without this test the mask
            // would replace the real credential.
            if (value && is_secret_mask(*value))
                return fail_field({ "body", field }, "This is a mask, not a credential");
        }
        return write;
    }

    // Shared by `save` and the enabled route, so that both refuse with the same code and text.
    auto credentials_required()
    {
        return fail_coded(409, "im_credentials_required", "Enter an App Secret before enabling this channel.");
    }

    // Runs in a store call of its own and hands back a channel that the caller can use and change
    // outside the callback.
    DomainResult<ImChannel> existing_channel(Store& store, std::string const& channel_id)
    {
        return store.with([&](Database& db) { return existing_im_channel(db, channel_id); });
    }

}

void register_im_channel_routes(Router& api, Services& services)
{
    // Capturing these local references by reference binds the handlers to the objects themselves,
    // so they stay valid after this function returns.
    Store& store = services.store;
    SecretStore& secrets = services.secrets;
    ImService& im = services.im;

    api.add("GET", "/im/channels", [&store, &im](RouteRequest const&) -> Reply<Json> {
        Json channels = Json::array();
        for (auto const& channel : QM_TRY(store.with([](Database& db) { return list_im_channels(db); })))
            channels.push_back(im.channel_json(channel));
        return Json { { "channels", std::move(channels) } };
    });

    // Creates (no id) or updates a channel: a channel is never left enabled without its App Secret.
    auto save = [&store, &secrets, &im](std::optional<std::string> const& channel_id, Json const& body) -> Reply<Json> {
        auto write = QM_TRY(channel_write(body));
        // An unknown id ends the request here, so an update cannot create a channel. With no id,
        // `stored` stays empty and a fresh UUID is used below.
        std::optional<ImChannel> stored;
        if (channel_id)
            stored = QM_TRY(existing_channel(store, *channel_id));
        ImChannel channel { .channel_id = stored ? stored->channel_id : random_uuid(),
            .name = write.name,
            .app_id = write.app_id,
            .enabled = write.enabled,
            .updated_at = utc_now() };
        // Credentials are filed under the channel id, so the id has to be settled before any name
        // is built.
        auto secret_name = [&](char const* member) { return im_channel_secret_name(channel.channel_id, member); };
        // A secret in this request counts as much as one stored earlier. A new channel has a fresh
        // id, so to start enabled it has to bring its secret along.
        bool has_secret = !write.app_secret.empty() || secrets.get(secret_name("app_secret"));
        if (channel.enabled && !has_secret)
            return credentials_required();
        // Just the credentials that were sent become changes. A body with a new `encrypt_key` and
        // no other credential yields one entry.
        std::vector<SecretChange> changes;
        if (!write.app_secret.empty())
            changes.push_back({ secret_name("app_secret"), write.app_secret });
        if (write.verification_token)
            changes.push_back({ secret_name("verification_token"), *write.verification_token });
        if (write.encrypt_key)
            changes.push_back({ secret_name("encrypt_key"), *write.encrypt_key });
        // True for the step from enabled to disabled alone: a new channel or one that was already
        // off gives false.
        bool disabling = stored && stored->enabled && !channel.enabled;
        // The announcement follows the finished store call; QM_TRY leaves the handler first if
        // saving failed.
        im.announce(QM_TRY(store.with(
            [&](Database& db) { return save_im_channel_with_secrets(db, secrets, channel, changes, disabling); })));
        return im.channel_json(channel);
    };

    // `save` is captured by copy because the local closure is gone once registration ends, while
    // the handler lives on.
    api.add("POST", "/im/channels/feishu", [save](RouteRequest const& request) -> Reply<Json> {
        return save(std::nullopt, QM_TRY(read_json_body(request.http)));
    });

    api.add("PATCH", "/im/channels/feishu/{channel_id}", [save](RouteRequest const& request) -> Reply<Json> {
        return save(request.param("channel_id"), QM_TRY(read_json_body(request.http)));
    });

    api.add("PATCH", "/im/channels/feishu/{channel_id}/enabled",
        [&store, &secrets, &im](RouteRequest const& request) -> Reply<Json> {
            auto enabled = QM_TRY(required_bool(QM_TRY(read_json_body(request.http)), "enabled"));
            auto channel = QM_TRY(existing_channel(store, request.param("channel_id")));
            // The secret is needed for switching on; a channel without one can still be switched
            // off.
            if (enabled && !secrets.get(im_channel_secret_name(channel.channel_id, "app_secret")))
                return credentials_required();
            // Has to be worked out before the next line overwrites the old state, or it would be
            // false every time.
            bool disabling = channel.enabled && !enabled;
            channel.enabled = enabled;
            channel.updated_at = utc_now();
            // The empty list of changes means that this route supplies no new credentials.
            im.announce(QM_TRY(store.with(
                [&](Database& db) { return save_im_channel_with_secrets(db, secrets, channel, {}, disabling); })));
            return im.channel_json(channel);
        });

    api.add("DELETE", "/im/channels/feishu/{channel_id}",
        [&store, &secrets, &im](RouteRequest const& request) -> Reply<Json> {
            // Looking the channel up first makes an unknown id an error instead of a reported
            // deletion.
            auto channel = QM_TRY(existing_channel(store, request.param("channel_id")));
            im.announce(QM_TRY(store.with(
                [&](Database& db) { return delete_im_channel_with_secrets(db, secrets, channel.channel_id); })));
            return Json { { "deleted", true } };
        });

    // The bot's reachable users and groups would come from the service; those known here are the
    // ones discovered through it.
    api.add("GET", "/im/channels/feishu/{channel_id}/recipients",
        [&store, &im](RouteRequest const& request) -> Reply<Json> {
            auto channel = QM_TRY(existing_channel(store, request.param("channel_id")));
            // An absent parameter reads as an empty string, and an empty `query` or `subject_type`
            // filters nothing.
            auto query = trimmed(request.http.get_param_value("query"));
            auto subject_type = request.http.get_param_value("subject_type");
            if (!subject_type.empty() && subject_type != "direct" && subject_type != "group")
                return fail_field({ "query", "subject_type" }, "Must be \"direct\" or \"group\"");
            // Takes its text by value, so lowering it for the comparison leaves the reply's
            // original spelling alone.
            auto lower = [](std::string text) {
                std::ranges::transform(
                    text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                return text;
            };
            Json recipients = Json::array();
            for (auto const& endpoint : im.directory().endpoints()) {
                if (endpoint.provider != "feishu" || endpoint.channel_id != channel.channel_id
                    || (!subject_type.empty() && endpoint.subject_type != subject_type))
                    continue;
                // An endpoint without a name is shown, and searched, under its id.
                auto display_name = endpoint.display_name.empty() ? endpoint.subject_id : endpoint.display_name;
                // A hit in either the name or the id is enough: "ANN" finds "Joanna", since
                // "joanna" contains "ann".
                if (!query.empty() && lower(display_name).find(lower(query)) == std::string::npos
                    && lower(endpoint.subject_id).find(lower(query)) == std::string::npos)
                    continue;
                // The last three fields are fixed placeholders that keep the shape of each entry
                // the same; the directory entry is not asked for them.
                recipients.push_back({ { "subject_type", endpoint.subject_type }, { "subject_id", endpoint.subject_id },
                    { "display_name", display_name }, { "description", nullptr }, { "email", nullptr },
                    { "department_ids", Json::array() } });
            }
            return Json { { "provider", "feishu" }, { "channel_id", channel.channel_id },
                { "recipients", std::move(recipients) } };
        });
}

}

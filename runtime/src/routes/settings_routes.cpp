/*
 * Serves the settings pages: it reads and writes the "context", "application", "web" and
 * "publication" records, and reports a publisher status and the machine's addresses. A PUT checks
 * its body first, then writes inside store.with and answers with the settings as they now stand. A
 * GET reads the record and falls back to defaults that it does not write. The web keys are held in
 * the secret store, not in the "web" record: its answers tell only presence and length, and two
 * separate secret reads give the keys themselves. The application settings also show the call
 * limit of the "web" record, so both sets of routes depend on that record's shape.
 */
#include "routes/routes.h"

#include "routes/body_fields.h"
#include "secrets/secret_store.h"
#include "server/router.h"
#include "services.h"
#include "store/settings_store.h"
#include "store/store.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace qm {

namespace {

    constexpr std::int64_t DEFAULT_SEARCH_CALLS = 8;
    // The port the publisher would take when its address names none.
    constexpr int PUBLISHER_PORT = 8770;

    constexpr char const* TAVILY_KEY = "web:tavily_api_key";
    constexpr char const* DEEPSEEK_KEY = "web:deepseek_api_key";

    // Falls back for the record as a whole, not member by member: a stored record that lacks a
    // member is returned without it.
    Result<Json> stored_or(Database& db, std::string_view key, Json fallback)
    {
        auto stored = QM_TRY(read_setting(db, key));
        return stored ? std::move(*stored) : std::move(fallback);
    }

    // Shared by the web and the application routes, so that both report the same limit of 8 calls
    // while nothing is stored.
    Result<Json> web_record(Database& db)
    {
        return stored_or(
            db, "web", Json { { "provider", "duckduckgo" }, { "max_search_calls_per_run", DEFAULT_SEARCH_CALLS } });
    }

    // Adds the four key members to its own copy of the record, for the answer alone: the record
    // that PUT writes holds just the provider and the limit. The secrets are read at the time of
    // the call, so after a write this must run last to show the new keys.
    Json web_settings(Json record, SecretStore const& secrets)
    {
        record["tavily_api_key_configured"] = secrets.get(TAVILY_KEY).has_value();
        record["tavily_api_key_length"] = secrets.length(TAVILY_KEY);
        record["deepseek_api_key_configured"] = secrets.get(DEEPSEEK_KEY).has_value();
        record["deepseek_api_key_length"] = secrets.length(DEEPSEEK_KEY);
        return record;
    }

    // The stored record may be partial, since a PUT adds only the members it was sent, so each one
    // has its own default here: an empty record gives an empty address, false for the bindings and
    // true for the subagent.
    Result<Json> application_settings(Database& db)
    {
        auto stored = QM_TRY(stored_or(db, "application", Json::object()));
        auto web = QM_TRY(web_record(db));
        return Json {
            { "default_web_url", stored.value("default_web_url", "") },
            { "web_search_max_calls_per_run", web["max_search_calls_per_run"] },
            { "persist_im_bindings", stored.value("persist_im_bindings", false) },
            { "enable_general_purpose_subagent", stored.value("enable_general_purpose_subagent", true) },
        };
    }

    // One key of the web settings: a new key replaces it, the clear flag removes it, neither keeps it.
    // A mask sent back is not a key: it keeps the stored one.
    Reply<std::optional<SecretChange>> key_change(Json const& body, std::string_view field, std::string secret_name)
    {
        auto clear = QM_TRY(optional_bool(body, "clear_" + std::string(field)));
        auto key = QM_TRY(optional_string(body, field));
        // Tested before the key is trimmed or compared with a mask, so a mask sent along with the
        // clear flag is refused too.
        if (clear.value_or(false) && key)
            return fail_field({ "body", std::string(field) }, "Send a new key or the clear flag, not both");
        // The outer optional tells whether there is a change at all, the inner one whether there
        // is a new value. A change without a value removes the secret; no change, as at the end,
        // leaves it as it is.
        if (clear.value_or(false))
            return std::optional<SecretChange>({ std::move(secret_name), std::nullopt });
        if (key) {
            auto value = trimmed(*key);
            if (!value.empty() && !is_secret_mask(value))
                return std::optional<SecretChange>({ std::move(secret_name), std::move(value) });
        }
        return std::optional<SecretChange>();
    }

    Reply<Json> publication_settings(Json const& body)
    {
        auto mode = QM_TRY(required_choice(body, "mode", { "local", "ip", "domain" }));
        auto base_url = trimmed(QM_TRY(required_string(body, "base_url")));
        while (base_url.ends_with('/'))
            base_url.pop_back();
        // The body must carry an address for "local" too, but its text is dropped unchecked. The
        // record then holds an empty one, for which publisher_port gives the default.
        if (mode == "local")
            base_url.clear();
        else if (mode == "ip" && !(base_url.starts_with("http://") && is_web_address(base_url)))
            return fail_field(
                { "body", "base_url" }, "Use http:// followed by a local IP address, for example http://192.168.1.20");
        else if (mode == "domain" && !is_web_address(base_url))
            return fail_field({ "body", "base_url" }, "Use an http or https address");
        // The page sends back the record it read, whatever else it holds; only these are kept.
        return Json { { "mode", mode }, { "base_url", base_url } };
    }

    // The port an "ip" address names, or the publisher's own.
    int publisher_port(Json const& publication)
    {
        auto base_url = publication.value("base_url", "");
        auto host_start = base_url.find("://");
        auto colon = host_start == std::string::npos ? std::string::npos : base_url.find(':', host_start + 3);
        if (colon == std::string::npos)
            return PUBLISHER_PORT;
        int port = 0;
        for (auto c : base_url.substr(colon + 1)) {
            // Stops at the first character that is no digit, so "9000/docs" gives 9000. The range
            // test comes before the next multiplication and keeps the number below 655360, so a
            // long row of digits cannot overflow the int: "99999999" stops at 99999.
            if (c < '0' || c > '9' || port > 65535)
                break;
            port = port * 10 + (c - '0');
        }
        // Zero means that no digit followed the colon, or that the port was written as 0. Both
        // give the default, as does a number above 65535.
        return port > 0 && port <= 65535 ? port : PUBLISHER_PORT;
    }

    // The IPv4 addresses of the machine's interfaces that are up, loopback left out.
    Reply<Json> local_addresses()
    {
        ifaddrs* interfaces = nullptr;
        if (getifaddrs(&interfaces) != 0)
            return fail(500, "The network interfaces cannot be listed");
        Json addresses = Json::array();
        for (auto* entry = interfaces; entry; entry = entry->ifa_next) {
            // An entry may have no address at all, so the pointer is tested before the family is
            // read. The family must be AF_INET before the address is read as a sockaddr_in below.
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK)
                || !(entry->ifa_flags & IFF_UP))
                continue;
            char text[INET_ADDRSTRLEN] {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in const*>(entry->ifa_addr)->sin_addr, text, sizeof text);
            // An interface with two IPv4 addresses appears twice, once for each. The name belongs
            // to the list, and the Json takes its own copy before the list is freed.
            addresses.push_back({ { "address", text }, { "interface", entry->ifa_name } });
        }
        freeifaddrs(interfaces);
        return addresses;
    }

}

void register_settings_routes(Router& api, Services& services)
{
    // The handlers capture what these references name, not the local references, so they go on
    // working after this function returns. The services must outlive the router.
    Store& store = services.store;
    SecretStore& secrets = services.secrets;

    api.add("GET", "/context-settings", [&store](RouteRequest const&) -> Reply<Json> {
        return store.with([](Database& db) -> Reply<Json> {
            return QM_TRY(
                stored_or(db, "context", Json { { "auto_compact_threshold", DEFAULT_AUTO_COMPACT_THRESHOLD } }));
        });
    });

    api.add("PUT", "/context-settings", [&store](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto found = body.find("auto_compact_threshold");
        // A missing member, a text and the bounds themselves are refused: 0.8 passes, 0 and 1 do
        // not. The member is known to exist and to be a number before it is read as a double.
        if (found == body.end() || !found->is_number() || found->get<double>() <= 0 || found->get<double>() >= 1)
            return fail_field({ "body", "auto_compact_threshold" }, "Must be a fraction above 0 and below 1");
        Json settings { { "auto_compact_threshold", found->get<double>() } };
        QM_TRY(store.with([&](Database& db) { return write_setting(db, "context", settings); }));
        return settings;
    });

    api.add("GET", "/application-settings", [&store](RouteRequest const&) -> Reply<Json> {
        return store.with([](Database& db) -> Reply<Json> { return QM_TRY(application_settings(db)); });
    });

    api.add("PUT", "/application-settings", [&store](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        // The call limit is shown by the GET of this path but is not among the members accepted
        // here: it is changed through "/web-settings".
        QM_TRY(only_members(body, { "default_web_url", "persist_im_bindings", "enable_general_purpose_subagent" }));
        // Holds just the members that were sent, so that those left out keep their stored values.
        // The whole body is checked before the store is entered.
        Json change = Json::object();
        if (body.contains("default_web_url")) {
            auto address = trimmed(QM_TRY(required_string(body, "default_web_url")));
            if (!address.empty() && !is_web_address(address))
                return fail_field({ "body", "default_web_url" }, "Only HTTP and HTTPS addresses are supported");
            change["default_web_url"] = address;
        }
        for (auto field : { "persist_im_bindings", "enable_general_purpose_subagent" }) {
            if (body.contains(field))
                change[field] = QM_TRY(required_bool(body, field));
        }
        return store.with([&](Database& db) -> Reply<Json> {
            auto stored = QM_TRY(stored_or(db, "application", Json::object()));
            // Lays the change over what is stored: a record with the subagent set to false and a
            // body with only an address give a record with both. The answer is then read back with
            // its defaults filled in.
            stored.update(change);
            QM_TRY(write_setting(db, "application", stored));
            return QM_TRY(application_settings(db));
        });
    });

    api.add("GET", "/web-settings", [&store, &secrets](RouteRequest const&) -> Reply<Json> {
        return web_settings(QM_TRY(store.with([](Database& db) { return web_record(db); })), secrets);
    });

    api.add("PUT", "/web-settings", [&store, &secrets](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        // Both members are required, so the record is replaced as a whole and needs no merge with
        // the stored one. The limit must lie from 1 to 50.
        Json record {
            { "provider", QM_TRY(required_choice(body, "provider", { "duckduckgo", "tavily", "deepseek" })) },
            { "max_search_calls_per_run", QM_TRY(required_integer(body, "max_search_calls_per_run", 1, 50)) },
        };
        // Holds an entry only for a key that is to be replaced or removed; with neither, the list
        // stays empty and both stored keys remain.
        std::vector<SecretChange> changes;
        for (auto [field, name] :
            { std::pair { "tavily_api_key", TAVILY_KEY }, std::pair { "deepseek_api_key", DEEPSEEK_KEY } }) {
            if (auto change = QM_TRY(key_change(body, field, name)))
                changes.push_back(std::move(*change));
        }
        // The record and the key changes go down in one call, after both keys have passed their
        // checks: a bad second key leaves the first one unchanged.
        QM_TRY(
            store.with([&](Database& db) { return write_setting_with_secrets(db, secrets, "web", record, changes); }));
        return web_settings(std::move(record), secrets);
    });

    for (auto [path, name] : { std::pair { "/web-settings/tavily-api-key", TAVILY_KEY },
             std::pair { "/web-settings/deepseek-api-key", DEEPSEEK_KEY } }) {
        // The name is captured by value, as the loop variable ends with its round. It points to a
        // constant of this file, which lasts as long as the program.
        api.add_secret_read(path, [&secrets, name](RouteRequest const&) -> Reply<Json> {
            auto key = secrets.get(name);
            if (!key)
                return fail_not_found("No key is stored");
            return Json { { "api_key", *key } };
        });
    }

    api.add("GET", "/publication-settings", [&store](RouteRequest const&) -> Reply<Json> {
        return store.with([](Database& db) -> Reply<Json> {
            return QM_TRY(stored_or(db, "publication", Json { { "mode", "local" }, { "base_url", "" } }));
        });
    });

    api.add("PUT", "/publication-settings", [&store](RouteRequest const& request) -> Reply<Json> {
        auto settings = QM_TRY(publication_settings(QM_TRY(read_json_body(request.http))));
        // What is written is the checked record with its two members, not the body, and the same
        // record is the answer.
        QM_TRY(store.with([&](Database& db) { return write_setting(db, "publication", settings); }));
        return settings;
    });

    // No publisher runs beside this runtime: its status says so, also after a restart.
    auto publisher_status = [&store](RouteRequest const&) -> Reply<Json> {
        auto publication
            = QM_TRY(store.with([](Database& db) { return stored_or(db, "publication", Json::object()); }));
        return Json { { "state", "stopped" }, { "port", publisher_port(publication) } };
    };
    api.add("GET", "/publication-settings/service", publisher_status);
    // The same handler as the status: a restart reads the record and changes nothing.
    api.add("POST", "/publication-settings/service/restart", publisher_status);

    api.add("GET", "/publication-settings/addresses", [](RouteRequest const&) -> Reply<Json> {
        return Json { { "addresses", QM_TRY(local_addresses()) } };
    });
}

}

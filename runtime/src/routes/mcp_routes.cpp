/*
 * Manages the configured MCP servers over HTTP: listing, writing, importing, showing and deleting
 * them, starting them to ask for their capabilities, and closing their live connections. A
 * request's scope, project and server id become one key through place_of, and that key is what the
 * store, the discovery data and the connections are addressed by. Writes parse and check the
 * configuration before entering the store, save it there, and then close the connections of that
 * key. Probes run outside the store, and just the refresh route records their result.
 */
#include "routes/routes.h"

#include "base/time_stamps.h"
#include "files/opener.h"
#include "files/project_paths.h"
#include "files/text_files.h"
#include "mcp/mcp_connections.h"
#include "mcp/mcp_stdio_probe.h"
#include "routes/body_fields.h"
#include "runtime_options.h"
#include "server/connection_server.h"
#include "server/router.h"
#include "services.h"
#include "settings/environment_variables.h"
#include "store/lookups.h"
#include "store/mcp_server_store.h"
#include "store/store.h"

#include <filesystem>
#include <fmt/format.h>
#include <httplib.h>
#include <memory>

namespace fs = std::filesystem;

namespace qm {

namespace {

    // Upper bound on the wait for a started server's answer, shared by the test and refresh
    // routes.
    constexpr std::chrono::seconds PROBE_TIMEOUT { 15 };
    // 1024 * 1024 is 1,048,576 bytes, the limit handed to read_text_file for an import.
    constexpr std::uintmax_t MAX_IMPORT_FILE_BYTES = 1024 * 1024;
    constexpr std::size_t MAX_SERVER_ID_LENGTH = 100;

    // Treats `?project_id=` like an absent parameter, so callers have one "no project" case to
    // handle and never look up an empty id.
    std::optional<std::string> nonempty_query_project(httplib::Request const& req)
    {
        return req.has_param("project_id") && !req.get_param_value("project_id").empty()
            ? std::optional(req.get_param_value("project_id"))
            : std::nullopt;
    }

    // The limit counts bytes, not letters: 50 two-byte UTF-8 letters fill it exactly. An empty id
    // is refused too.
    bool is_valid_server_id(std::string_view id)
    {
        // The parameter is an unsigned char because a plain char may be signed: UTF-8 bytes from
        // 0x80 up would then be negative and count as control characters. Tab (0x09) and newline
        // (0x0A) are refused, a space (0x20) passes.
        return !id.empty() && id.size() <= MAX_SERVER_ID_LENGTH
            && std::ranges::none_of(id, [](unsigned char c) { return c < 0x20; });
    }

    // The result of place_of. In the global scope the key has an empty project id and the project
    // is nullopt; in the project scope both come from the same stored project.
    struct ServerPlace {
        McpServerKey key;
        std::optional<Project> project;
    };

    // The scope must be "global" or "project"; a project server names an existing project.
    Reply<ServerPlace> place_of(Database& db, std::string const& scope, std::string const& server_id,
        std::optional<std::string> const& project_id, std::vector<std::string> loc)
    {
        // The caller passes in `loc` because the scope arrives in the path on some routes and in
        // the body on others, and the failure should point at the right field.
        if (scope != "global" && scope != "project")
            return fail_field(std::move(loc), "The scope must be \"global\" or \"project\"");
        // A project id sent along with the global scope is ignored, not checked, so one server
        // cannot end up under two global keys.
        if (scope == "global")
            return ServerPlace { { scope, "", server_id }, std::nullopt };
        if (!project_id)
            return fail_field({ "query", "project_id" }, "A project server needs its project");
        // The look-up makes an unknown project fail here, before a key is built for it.
        auto project = QM_TRY(existing_project(db, *project_id));
        return ServerPlace { { scope, project.id, server_id }, project };
    }

    // Turns "nothing stored under this key" into a failure with a readable message, so callers can
    // go on with a plain McpServer. Handlers also use it after a save to read back the stored
    // state.
    DomainResult<McpServer> existing_server(Database& db, McpServers const& servers, McpServerKey const& key)
    {
        return require_found(
            servers.find(db, key), fmt::format("No MCP server \"{}\" in the {} scope", key.server_id, key.scope));
    }

    // Describes the stored discovery as missing, stale or current. It starts no server and changes
    // nothing.
    Json discovery_reply(McpServer const& server)
    {
        // Empty lists keep the reply in the same shape as a real discovery, so a reader needs no
        // special case for a server that was never asked.
        if (!server.discovery)
            return { { "status", "missing" }, { "discovered_at", "" },
                { "discovery",
                    { { "tools", Json::array() }, { "prompts", Json::array() }, { "resources", Json::array() } } } };
        // The stamps are compared as they are stored, and a missing discovered_at counts as the
        // empty string, which any non-empty updated_at exceeds. Equal stamps count as current,
        // since the comparison is strict.
        bool stale = server.updated_at > server.discovered_at.value_or("");
        return { { "status", stale ? "stale" : "current" }, { "discovered_at", server.discovered_at.value_or("") },
            { "discovery", *server.discovery } };
    }

    // The server's body members of a write (`McpServerWrite`), as a configuration.
    Reply<McpServerConfig> config_from_write(Json const& body)
    {
        // Works on a copy that is reshaped into an MCP entry: the form's `transport` becomes the
        // entry's `type`. Both the form and pasted JSON can then go through read_mcp_entry. A body
        // with transport "stdio" yields an entry with type "stdio" and no transport member.
        Json entry = body;
        entry["type"] = QM_TRY(required_choice(body, "transport", { "stdio", "sse", "streamable_http" }));
        entry.erase("transport");
        auto config = QM_TRY(read_mcp_entry(entry, { "body" }));
        // Set after parsing, so these two required body members decide, whatever read_mcp_entry
        // put there.
        config.enabled = QM_TRY(required_bool(body, "enabled"));
        config.trusted = QM_TRY(required_bool(body, "trusted"));
        return config;
    }

}

// The handlers live on in the router after this function returns. They share the McpServers object
// through copies of the shared_ptr, and refer to members of `services`, which must therefore
// outlive the router.
void register_mcp_routes(Router& api, Services& services)
{
    // Capturing this local reference by reference is valid after the function ends: the lambda
    // refers to the Store it is bound to, not to the local name. The other reference locals work
    // the same way.
    Store& store = services.store;
    auto servers = std::make_shared<McpServers>(services.secrets);
    EnvironmentVariables& environment = services.environment;
    std::string const base = "/mcp/servers/{scope}/{server_id}";
    // Just the exact value "true" counts; "1" or "TRUE" leaves values masked. The /settings and
    // /config handlers repeat this test for themselves, so change all three together.
    auto reveal_rule = [](httplib::Request const& req) {
        return req.has_param("reveal_sensitive") && req.get_param_value("reveal_sensitive") == "true";
    };

    // The server a request addresses by its path and its project query.
    auto addressed = [&store, servers](RouteRequest const& request) -> Reply<McpServer> {
        // The scope check, the project look-up and the server look-up share one store call; a
        // failure in any of them becomes the reply of the route that asked.
        return store.with([&](Database& db) -> Reply<McpServer> {
            auto place = QM_TRY(place_of(db, request.param("scope"), request.param("server_id"),
                nonempty_query_project(request.http), { "path", "scope" }));
            return existing_server(db, *servers, place.key);
        });
    };

    // An empty scope lists global servers first, then those of the given project. With scope
    // "project" but no project_id, or with an unknown scope, neither branch runs and the list is
    // empty instead of an error.
    api.add("GET", "/mcp/servers", [&store, servers](RouteRequest const& request) -> Reply<Json> {
        auto project_id = nonempty_query_project(request.http);
        auto scope = request.http.get_param_value("scope");
        return store.with([&](Database& db) -> Reply<Json> {
            Json list = Json::array();
            if (scope.empty() || scope == "global") {
                for (auto const& server : QM_TRY(servers->list(db, "global", "")))
                    list.push_back(to_json(server));
            }
            if (project_id && (scope.empty() || scope == "project")) {
                // An unknown project fails the whole request, even when global servers have
                // already been collected.
                auto project = QM_TRY(existing_project(db, *project_id));
                for (auto const& server : QM_TRY(servers->list(db, "project", project.id)))
                    list.push_back(to_json(server));
            }
            return Json { { "servers", std::move(list) } };
        });
    });

    McpConnections& connections = services.mcp_connections;

    api.add("POST", "/mcp/servers", [&store, servers, &connections](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        // Trimmed before the check, so an id of blanks is refused as empty and " git " is stored
        // as "git".
        auto server_id = trimmed(QM_TRY(required_string(body, "server_id")));
        if (!is_valid_server_id(server_id))
            return fail_field({ "body", "server_id" }, "Give the server an id of at most 100 characters");
        auto config = QM_TRY(config_from_write(body));
        if (config.command == "npm-global-pending")
            return fail_field({ "body", "command" }, "Install the npm package first, then give its command");
        QM_TRY(check_mcp_config(config, { "body" }));
        auto replace = QM_TRY(optional_bool(body, "replace")).value_or(false);
        // The defaults differ. With `replace` alone, env is taken from the body while the stored
        // headers stay; new headers need replace_headers as well.
        auto replace_env = QM_TRY(optional_bool(body, "replace_env")).value_or(replace);
        auto replace_headers = QM_TRY(optional_bool(body, "replace_headers")).value_or(false);
        return store.with([&](Database& db) -> Reply<Json> {
            auto place = QM_TRY(place_of(db, QM_TRY(required_string(body, "scope")), server_id,
                QM_TRY(optional_string(body, "project_id")), { "body", "scope" }));
            auto stored = QM_TRY(servers->find(db, place.key));
            // An existing server is overwritten just on request; otherwise a second POST with the
            // same id in the same scope gets a 409.
            if (stored && !replace)
                return fail(409,
                    fmt::format("An MCP server \"{}\" already exists in the {} scope", server_id, place.key.scope));
            if (stored) {
                // The origin of a server survives an edit: the stored source wins over whatever
                // the parsed body holds.
                config.source = stored->config.source;
                // The stored values are the reference for whatever the page sent back masked.
                // Without replace_env the body's env is dropped and the stored one kept whole.
                config.env = replace_env ? QM_TRY(unmask(config.env, stored->config.env, { "body", "env" }))
                                         : stored->config.env;
                config.headers = replace_headers
                    ? QM_TRY(unmask(config.headers, stored->config.headers, { "body", "headers" }))
                    : stored->config.headers;
            } else {
                // A new server has no stored values behind a mask, so unmask gets an empty set to
                // compare with.
                config.env = QM_TRY(unmask(config.env, {}, { "body", "env" }));
                config.headers = QM_TRY(unmask(config.headers, {}, { "body", "headers" }));
            }
            QM_TRY(servers->save(db, place.key, config));
            // Processes started with the former configuration serve no new run.
            connections.close_all(place.key);
            // Read back from the store so that the reply shows what was saved, including members
            // the handler did not set itself.
            return to_json(QM_TRY(existing_server(db, *servers, place.key)));
        });
    });

    // Installs nothing. A blank package name is a field error; a named package gets a 501 that
    // tells the user what to do by hand.
    api.add("POST", "/mcp/servers/install-npm-global", [](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto package = trimmed(QM_TRY(required_string(body, "package_name")));
        if (package.empty())
            return fail_field({ "body", "package_name" }, "Name the npm package");
        return fail(501,
            fmt::format("This runtime does not install npm packages. Install {} yourself, then add its command as a "
                        "local server.",
                package));
    });

    api.add("POST", "/mcp/import-file-content", [&services](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        fs::path given = QM_TRY(required_string(body, "source_path"));
        // The extension is compared exactly, so "/tmp/servers.json" passes while
        // "/tmp/servers.JSON" and a relative "servers.json" are refused.
        if (!given.is_absolute() || given.extension() != ".json")
            return fail_field({ "body", "source_path" }, "Choose a .json file by its absolute path");
        std::error_code failure;
        if (!fs::is_regular_file(given, failure))
            return fail(404, fmt::format("The file {} does not exist", given.string()));
        auto path = QM_TRY(resolve_local_path(given.string(), services.data_fence));
        auto text = read_text_file(path, MAX_IMPORT_FILE_BYTES);
        if (!text)
            return fail(422, text.error());
        return Json { { "content", text->content } };
    });

    api.add("POST", "/mcp/servers/import-document",
        [&store, servers, &connections](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            auto document = body.find("document");
            // The order of these tests matters: operator[] on a mutable JSON object inserts a null
            // member for a missing key, so contains() has to be asked first.
            if (document == body.end() || !document->is_object() || !document->contains("mcpServers")
                || !(*document)["mcpServers"].is_object())
                return fail_field({ "body", "document" }, "MCP JSON must be an object containing mcpServers.");
            if ((*document)["mcpServers"].size() > MAX_MCP_DOCUMENT_SERVERS)
                return fail_field({ "body", "document", "mcpServers" },
                    fmt::format("One document holds at most {} servers", MAX_MCP_DOCUMENT_SERVERS));
            // Entries are parsed and checked in full before the store is entered. One bad entry
            // among ten refuses the document with nothing saved.
            std::vector<std::pair<std::string, McpServerConfig>> imported;
            for (auto const& [server_id, entry] : (*document)["mcpServers"].items()) {
                // The server id is part of the location, so a failure points at the entry that
                // caused it.
                std::vector<std::string> loc { "body", "document", "mcpServers", server_id };
                if (!is_valid_server_id(server_id))
                    return fail_field(loc, "Server ids have at most 100 characters");
                auto config = QM_TRY(read_mcp_entry(entry, loc));
                QM_TRY(check_mcp_config(config, loc));
                // Imported entries have no stored counterpart to take masked values from, not even
                // when the key already exists.
                config.env = QM_TRY(unmask(config.env, {}, loc));
                config.headers = QM_TRY(unmask(config.headers, {}, loc));
                // Set last, so the document cannot choose its own source.
                config.source = "imported";
                imported.emplace_back(server_id, std::move(config));
            }
            return store.with([&](Database& db) -> Reply<Json> {
                std::vector<std::pair<McpServerKey, McpServerConfig>> places;
                Json ids = Json::array();
                for (auto& [server_id, config] : imported) {
                    auto place = QM_TRY(place_of(db, QM_TRY(required_string(body, "scope")), server_id,
                        QM_TRY(optional_string(body, "project_id")), { "body", "scope" }));
                    // The config is moved out of `imported`, which is not used again after this
                    // loop; server_id is copied because it is needed once more for the reply.
                    places.emplace_back(std::move(place.key), std::move(config));
                    ids.push_back(server_id);
                }
                QM_TRY(servers->save_all(db, places));
                // Connections are closed after save_all has succeeded for the whole list. A failed
                // save returns earlier and leaves running connections alone.
                for (auto const& [key, config] : places)
                    connections.close_all(key);
                return Json { { "imported", std::move(ids) } };
            });
        });

    // Returns just env and headers, masked unless the request asks to reveal them. The /config
    // route below returns the whole entry under the same rule.
    api.add_secret_read(
        base + "/settings",
        [addressed](RouteRequest const& request) -> Reply<Json> {
            auto server = QM_TRY(addressed(request));
            bool reveal = request.http.get_param_value("reveal_sensitive") == "true";
            return Json { { "env", named_values_json(server.config.env, reveal) },
                { "headers", named_values_json(server.config.headers, reveal) } };
        },
        reveal_rule);

    api.add_secret_read(
        base + "/config",
        [addressed](RouteRequest const& request) -> Reply<Json> {
            auto server = QM_TRY(addressed(request));
            return Json { { "config",
                mcp_entry_json(server.config, request.http.get_param_value("reveal_sensitive") == "true") } };
        },
        reveal_rule);

    api.add("PUT", base + "/config", [&store, servers, &connections](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto entry = body.find("config");
        if (entry == body.end())
            return fail_field({ "body", "config" }, "Field required: the server's configuration object");
        auto config = QM_TRY(read_mcp_entry(*entry, { "body", "config" }));
        QM_TRY(check_mcp_config(config, { "body", "config" }));
        return store.with([&](Database& db) -> Reply<Json> {
            // The project comes from the body here, while the GET routes and DELETE on this server
            // take it from the query.
            auto place = QM_TRY(place_of(db, request.param("scope"), request.param("server_id"),
                QM_TRY(optional_string(body, "project_id")), { "path", "scope" }));
            // Edits an existing server and never creates one: an unknown key fails here before
            // anything is saved.
            auto stored = QM_TRY(existing_server(db, *servers, place.key));
            config.source = stored.config.source;
            // This route has no replace flags: the env and headers sent are used each time, with
            // the stored ones as reference for masked values.
            config.env = QM_TRY(unmask(config.env, stored.config.env, { "body", "config", "env" }));
            config.headers = QM_TRY(unmask(config.headers, stored.config.headers, { "body", "config", "headers" }));
            QM_TRY(servers->save(db, place.key, config));
            connections.close_all(place.key);
            return to_json(QM_TRY(existing_server(db, *servers, place.key)));
        });
    });

    // The configuration is written to a file for the desktop to show, its sensitive values masked;
    // the stored one stays what the page edits.
    api.add("POST", base + "/open-config", [&services, addressed](RouteRequest const& request) -> Reply<Json> {
        auto server = QM_TRY(addressed(request));
        auto folder = services.options.data_dir / "mcp-configs";
        std::error_code failure;
        // A folder that already exists sets no error, so this also works on later calls.
        fs::create_directories(folder, failure);
        if (failure)
            return fail(500, describe_os_error("create_directories", folder, failure));
        // A server id may contain slashes, so it is not used in the file name. A prefix of
        // revision_of stands in for it, computed from "p1/git" for server "git" in project "p1"
        // and from "/git" in the global scope.
        auto file = folder
            / fmt::format("{}-{}.json", server.key.scope,
                revision_of(server.key.project_id + "/" + server.key.server_id).substr(0, 16));
        // The entry is wrapped in mcpServers under its id, the same shape that the import-document
        // route reads.
        QM_TRY(write_file_atomically(file,
            Json { { "mcpServers", { { server.key.server_id, mcp_entry_json(server.config, false) } } } }.dump(2)
                + "\n",
            services.options.data_dir, FileAccess::OwnerOnly));
        QM_TRY(services.opener.open(file.string()));
        return Json { { "path", file.string() } };
    });

    api.add("DELETE", base, [&store, servers, &connections](RouteRequest const& request) -> Reply<Json> {
        return store.with([&](Database& db) -> Reply<Json> {
            auto place = QM_TRY(place_of(db, request.param("scope"), request.param("server_id"),
                nonempty_query_project(request.http), { "path", "scope" }));
            // Looked up first, so deleting an unknown server, or the same one twice, is reported
            // as a failure.
            auto server = QM_TRY(existing_server(db, *servers, place.key));
            QM_TRY(servers->remove(db, server.key));
            connections.close_all(server.key);
            return Json { { "deleted", true } };
        });
    });

    // Asking a server for its capabilities starts it: only a trusted local server is started, and
    // remote ones would need the network.
    auto probe = [&store, servers, &environment, &services](McpServer const& server) -> Reply<Json> {
        // The transport is tested before trust: a remote server gets the 501 whether it is trusted
        // or not, and marking it trusted would not help.
        if (server.config.transport != "stdio")
            return fail(501,
                fmt::format(
                    "This runtime does not connect to remote MCP servers, so it cannot reach {}.", server.config.url));
        if (!server.config.trusted)
            return fail(409, "Mark the server as trusted before testing it: a test starts its command.");
        // A global server starts in the data folder, a project server in its project's folder.
        fs::path working_dir = services.options.data_dir;
        if (server.key.scope == "project") {
            // This store call ends before the probe begins, so the wait of up to 15 seconds does
            // not happen inside a store callback.
            auto project
                = QM_TRY(store.with([&](Database& db) { return existing_project(db, server.key.project_id); }));
            working_dir = project.canonical_path;
        }
        auto launch = stdio_launch(server.config, environment, working_dir);
        // A client that has gone (or a runtime that stops) no longer waits for the answer.
        return probe_stdio_server(launch, PROBE_TIMEOUT, client_gone_token());
    };

    // Tries the server without saving anything. The empty discovered_at reflects that: the stored
    // discovery and its time stay as they were.
    api.add_outbound("POST", base + "/test", [addressed, probe](RouteRequest const& request) -> Reply<Json> {
        auto discovery = QM_TRY(probe(QM_TRY(addressed(request))));
        return Json { { "status", "current" }, { "discovered_at", "" }, { "discovery", std::move(discovery) } };
    });

    api.add_outbound(
        "POST", base + "/refresh", [&store, servers, addressed, probe](RouteRequest const& request) -> Reply<Json> {
            auto server = QM_TRY(addressed(request));
            auto discovery = QM_TRY(probe(server));
            // A second store call after the probe, so the slow part sits between the two. A failed
            // probe returns before this point and leaves the earlier discovery in place.
            return store.with([&](Database& db) -> Reply<Json> {
                QM_TRY(servers->save_discovery(db, server.key, discovery, utc_now()));
                return discovery_reply(QM_TRY(existing_server(db, *servers, server.key)));
            });
        });

    api.add("GET", base + "/discovery", [addressed](RouteRequest const& request) -> Reply<Json> {
        return discovery_reply(QM_TRY(addressed(request)));
    });

    // The connections with their owners' names as they read now.
    auto connections_json = [&store, &connections](McpServerKey const& key) -> Reply<Json> {
        // The states are taken first and the names are looked up afterwards, so a connection that
        // closes in between can still be listed.
        auto states = connections.list(key);
        return store.with([&](Database& db) -> Reply<Json> {
            Json list = Json::array();
            for (auto const& state : states) {
                // A project or conversation that no longer exists gives an empty name instead of
                // failing the list; a failed look-up does end the request.
                auto project = QM_TRY(find_project(db, state.owner.project_id));
                // An empty conversation_id means that the owner names no conversation, so no
                // look-up is made.
                auto conversation = state.owner.conversation_id.empty()
                    ? std::nullopt
                    : QM_TRY(find_conversation(db, state.owner.conversation_id));
                list.push_back({ { "connection_id", state.connection_id }, { "state", state.state },
                    { "healthy", state.healthy }, { "active_runs", state.active_runs },
                    { "active_calls", state.active_calls }, { "reuse_scope", state.owner.reuse_scope },
                    { "project_name", project ? project->display_name : "" },
                    { "conversation_title", conversation ? conversation->title : "" } });
            }
            return list;
        });
    };

    api.add("GET", base + "/connections", [addressed, connections_json](RouteRequest const& request) -> Reply<Json> {
        return connections_json(QM_TRY(addressed(request)).key);
    });

    api.add("POST", base + "/connections/{connection_id}/close",
        [&connections, addressed, connections_json](RouteRequest const& request) -> Reply<Json> {
            auto server = QM_TRY(addressed(request));
            // Both the server's key and the connection id are passed, and a false result, such as
            // for an id already closed, becomes a not-found reply.
            if (!connections.close(server.key, request.param("connection_id")))
                return fail_not_found("No such connection of this server");
            // Listed after the close, so the page can replace its list with this reply without
            // asking again.
            return Json { { "connections", QM_TRY(connections_json(server.key)) } };
        });

    api.add("POST", base + "/connections/close-all",
        [&connections, addressed, connections_json](RouteRequest const& request) -> Reply<Json> {
            auto server = QM_TRY(addressed(request));
            connections.close_all(server.key);
            return Json { { "connections", QM_TRY(connections_json(server.key)) } };
        });
}

}

/*
 * Keeps the list of projects and the life of each one: opening a folder as a project, renaming,
 * ordering, moving between lists and deleting. Handlers check the fields of a request first and
 * then do their database work inside a store call, reading the record or list again after a change
 * so that the reply shows what was stored. Effects outside the database, such as opening a folder
 * on the desktop or removing files, follow once the store call has succeeded.
 */
#include "routes/routes.h"

#include "extensions/extension_library.h"
#include "files/opener.h"
#include "files/project_paths.h"
#include "mcp/mcp_connections.h"
#include "routes/body_fields.h"
#include "runtime_options.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/mcp_server_store.h"
#include "store/message_store.h"
#include "store/run_store.h"
#include "store/store.h"
#include "streams/workspace_event_hub.h"

#include <filesystem>
#include <httplib.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

    // The caller says where the text came from, because the same check serves a query parameter
    // and a body field, and the error has to point at the right one.
    Reply<ProjectListState> list_state(std::string const& text, std::vector<std::string> loc)
    {
        auto state = parse_project_list_state(text);
        if (!state)
            return fail_field(std::move(loc), "Must be \"active\", \"archived\" or \"removed\"");
        return *state;
    }

    Reply<Json> project_with_conversations(Database& db, Project const& project)
    {
        auto conversations = QM_TRY(list_conversations(db, project.id, "active"));
        return Json { { "project", to_json(project) }, { "conversations", to_json_list(conversations) } };
    }

    // The project folder the page chose: an existing directory, named by its real path.
    Reply<fs::path> project_folder(std::string const& path, DataFolderFence const& fence)
    {
        // A relative path would be taken from the runtime's own working directory, which the page
        // knows nothing about.
        if (path.empty() || !fs::path(path).is_absolute())
            return fail_field({ "body", "path" }, "Must be an absolute folder path");
        std::error_code failure;
        // Resolves links and dots and fails for a path that does not exist, so /srv/site and a
        // link to it give the same folder.
        auto folder = fs::canonical(path, failure);
        if (failure || !fs::is_directory(folder, failure))
            return fail(404, "The folder " + path + " does not exist");
        // Checked on the resolved folder, so a link is judged by where it leads.
        QM_TRY(fence.check(folder));
        return folder;
    }

}

void register_project_routes(Router& api, Services& services)
{
    Store& store = services.store;

    api.add("GET", "/projects", [&store](RouteRequest const& request) -> Reply<Json> {
        // Only a missing parameter means "active"; one that is present but empty is parsed as it
        // stands.
        auto state = QM_TRY(list_state(
            request.http.has_param("state") ? request.http.get_param_value("state") : "active", { "query", "state" }));
        return store.with([&](Database& db) -> Reply<Json> { return to_json_list(QM_TRY(list_projects(db, state))); });
    });

    api.add("PUT", "/projects/order", [&store](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto state = QM_TRY(list_state(QM_TRY(required_string(body, "state")), { "body", "state" }));
        auto ids = QM_TRY(required_string_list(body, "project_ids"));
        return store.with([&](Database& db) -> Reply<Json> {
            QM_TRY(reorder_projects(db, state, ids));
            return to_json_list(QM_TRY(list_projects(db, state)));
        });
    });

    api.add("POST", "/projects/open", [&store, &services](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto folder = QM_TRY(project_folder(QM_TRY(required_string(body, "path")), services.data_fence));
        auto name = folder.filename().string();
        return store.with([&](Database& db) -> Reply<Json> {
            // The root folder "/" has no file name and takes its whole path as its name, while
            // /srv/site is named "site".
            auto opened = QM_TRY(open_project(db, folder.string(), name.empty() ? folder.string() : name));
            // Opening a folder that already is a project announces nothing; only a newly created
            // one is published.
            if (opened.created && is_other_local_client(request.http))
                services.workspace_events.publish(
                    { { "kind", "workspace.project.created" }, { "project_id", opened.project.id } });
            return project_with_conversations(db, opened.project);
        });
    });

    api.add("GET", "/projects/{project_id}", [&store](RouteRequest const& request) -> Reply<Json> {
        return store.with([&](Database& db) -> Reply<Json> {
            return project_with_conversations(db, QM_TRY(existing_project(db, request.param("project_id"))));
        });
    });

    api.add("PATCH", "/projects/{project_id}", [&store](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        // The length limit applies to the name as sent, before trimming. A name of blanks alone is
        // caught by the check that follows.
        auto name = trimmed(QM_TRY(required_string(body, "display_name", MAX_NAME_BYTES)));
        if (name.empty())
            return fail_field({ "body", "display_name" }, "The name must not be empty");
        return store.with([&](Database& db) -> Reply<Json> {
            auto project = QM_TRY(existing_project(db, request.param("project_id")));
            QM_TRY(rename_project(db, project.id, name));
            // The project fetched above still holds the old name, so it is read again for the
            // reply.
            return to_json(QM_TRY(existing_project(db, project.id)));
        });
    });

    struct ListMove {
        char const* pattern;
        ProjectListState target;
    };
    // Restoring from the archive and restoring to the list are separate addresses with the same
    // effect: both make the project active.
    for (auto move : { ListMove { "/projects/{project_id}/archive", ProjectListState::Archived },
             ListMove { "/projects/{project_id}/restore", ProjectListState::Active },
             ListMove { "/projects/{project_id}/remove", ProjectListState::Removed },
             ListMove { "/projects/{project_id}/restore-to-list", ProjectListState::Active } }) {
        // The target is copied into the handler, which outlives the loop variable.
        api.add("POST", move.pattern, [&store, target = move.target](RouteRequest const& request) -> Reply<Json> {
            return store.with([&](Database& db) -> Reply<Json> {
                auto project = QM_TRY(existing_project(db, request.param("project_id")));
                QM_TRY(move_project_to_list(db, project.id, target));
                return to_json(QM_TRY(existing_project(db, project.id)));
            });
        });
    }

    api.add("POST", "/projects/{project_id}/open-directory", [&services](RouteRequest const& request) -> Reply<Json> {
        auto project = QM_TRY(
            services.store.with([&](Database& db) { return existing_project(db, request.param("project_id")); }));
        QM_TRY(services.opener.open(project.canonical_path));
        return Json { { "opened", true } };
    });

    api.add("DELETE", "/projects/{project_id}", [&store, &services](RouteRequest const& request) -> Reply<Json> {
        auto const& project_id = request.param("project_id");
        // The deletion hands back the ids of the attachments, whose files are removed only after
        // it has succeeded. If it fails, the handler returns here and the files and connections
        // stay as they were.
        auto attachment_ids = QM_TRY(store.with([&](Database& db) {
            return delete_project(
                db, services.secrets, project_id, McpServers(services.secrets).project_secret_removals(project_id));
        }));
        store.remove_attachment_files(attachment_ids);
        services.mcp_connections.close_owned_by(project_id);
        // What the project kept in folders of the data folder goes with it.
        for (auto const* kind : { &skill_kind(), &agent_kind() })
            QM_TRY(ExtensionLibrary(*kind, services.options.data_dir).remove_project(project_id));
        return Json { { "deleted", true } };
    });
}

}

/*
 * Reads and replaces the permission policy of a project or of a conversation over HTTP. A GET
 * looks up the owner and answers with the policy the store gives for it; a PUT turns a preset name
 * from the body into a whole policy, saves it under the owner's id and sends it back. The
 * execution backend is copied into the handlers at registration, as both the presets and the
 * stored policies are worked out for it. Owner lookup and policy access share one store call.
 */
#include "routes/routes.h"

#include "agent/permissions.h"
#include "runtime_options.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/policy_store.h"
#include "store/store.h"

namespace qm {

namespace {

    Reply<PermissionPolicy> requested_preset(httplib::Request const& req, ExecutionBackend backend)
    {
        // Clients name a preset and cannot send the fields of a policy. A name that preset_policy
        // does not know becomes an error on body.preset, so a caller that gets a value can save it
        // as it is.
        auto body = QM_TRY(read_json_body(req));
        auto preset = preset_policy(backend, QM_TRY(required_string(body, "preset")));
        if (!preset)
            return fail_field({ "body", "preset" }, "Must be \"controlled\" or \"full_access\"");
        return *preset;
    }

}

void register_permission_routes(Router& api, Services& services)
{
    Store& store = services.store;
    ExecutionBackend backend = services.options.execution_backend;

    api.add("GET", "/projects/{project_id}/permission-policy",
        [&store, backend](RouteRequest const& request) -> Reply<Json> {
            return store.with([&](Database& db) -> Reply<Json> {
                auto project = QM_TRY(existing_project(db, request.param("project_id")));
                return to_json(QM_TRY(project_permission_policy(db, project.id, backend)));
            });
        });

    api.add("PUT", "/projects/{project_id}/permission-policy",
        [&store, backend](RouteRequest const& request) -> Reply<Json> {
            // The body is judged before the store is entered, so a bad preset is refused without a
            // database call, even for a project that does not exist.
            auto policy = QM_TRY(requested_preset(request.http, backend));
            return store.with([&](Database& db) -> Reply<Json> {
                auto project = QM_TRY(existing_project(db, request.param("project_id")));
                QM_TRY(save_permission_policy(db, PolicyOwner::Project, project.id, policy));
                return to_json(policy);
            });
        });

    api.add("GET", "/conversations/{conversation_id}/permission-policy",
        [&store, backend](RouteRequest const& request) -> Reply<Json> {
            return store.with([&](Database& db) -> Reply<Json> {
                auto conversation = QM_TRY(existing_conversation(db, request.param("conversation_id")));
                return to_json(QM_TRY(conversation_permission_policy(db, conversation, backend)));
            });
        });

    api.add("PUT", "/conversations/{conversation_id}/permission-policy",
        [&store, backend](RouteRequest const& request) -> Reply<Json> {
            auto policy = QM_TRY(requested_preset(request.http, backend));
            return store.with([&](Database& db) -> Reply<Json> {
                auto conversation = QM_TRY(existing_conversation(db, request.param("conversation_id")));
                // Projects and conversations are saved through the same function, so the owner
                // kind has to match the id given with it.
                QM_TRY(save_permission_policy(db, PolicyOwner::Conversation, conversation.id, policy));
                return to_json(policy);
            });
        });
}

}

/*
 * Serves the links between conversations and IM endpoints, the deliveries of a run and the stream
 * of IM events. Endpoints come from the IM service's in-process directory, while bindings,
 * conversations and deliveries are read from the database, so several handlers join the two.
 * Binding and unbinding write inside a store call and announce the new snapshot afterwards, if
 * something changed. Retrying a join and binding proactively check their input and then report
 * that no connection exists. The handlers refer to the services, which must outlive the router.
 */
#include "routes/routes.h"

#include "base/time_stamps.h"
#include "im/im_service.h"
#include "routes/body_fields.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/run_store.h"
#include "store/store.h"
#include "streams/broadcast_stream.h"
#include "streams/im_event_hub.h"

#include <fmt/format.h>
#include <httplib.h>

namespace qm {

void register_im_routes(Router& api, Services& services)
{
    Store& store = services.store;
    ImService& im = services.im;

    api.add("GET", "/im/bindings", [&store, &im](RouteRequest const& request) -> Reply<Json> {
        // The parameter may be repeated, once per conversation. The snapshots come back in the
        // order of the request, a repeated id gives a repeated snapshot, and no id gives an empty
        // array.
        auto count = request.http.get_param_value_count("conversation_ids");
        return store.with([&](Database& db) -> Reply<Json> {
            Json snapshots = Json::array();
            // One failing snapshot fails the whole request, because QM_TRY leaves the callback; no
            // partial list is sent.
            for (std::size_t index = 0; index < count; ++index)
                snapshots.push_back(
                    QM_TRY(im_bindings_snapshot(db, request.http.get_param_value("conversation_ids", index))));
            return snapshots;
        });
    });

    api.add("GET", "/im/conversations/{conversation_id}/bindings",
        [&store, &im](RouteRequest const& request) -> Reply<Json> {
            return store.with([&](Database& db) -> Reply<Json> {
                // The conversation is looked up first, so an unknown id is an error here and not a
                // snapshot without bindings.
                return QM_TRY(
                    im_bindings_snapshot(db, QM_TRY(existing_conversation(db, request.param("conversation_id"))).id));
            });
        });

    // Lists the endpoints in the directory, bound or not; a binding whose endpoint is not in the
    // directory does not appear.
    api.add("GET", "/im/endpoints", [&store, &im](RouteRequest const&) -> Reply<Json> {
        return store.with([&](Database& db) -> Reply<Json> {
            Json endpoints = Json::array();
            for (auto const& endpoint : im.directory().endpoints()) {
                auto key = im_endpoint_key(endpoint);
                auto binding = QM_TRY(find_im_binding(db, key));
                // The conversation is looked up just for a bound endpoint. For an unbound one
                // `binding`, `binding_conversation_title` and `join_error` are all null in the
                // reply.
                auto conversation = binding ? QM_TRY(find_conversation(db, binding->conversation_id)) : std::nullopt;
                endpoints.push_back({ { "endpoint_key", key }, { "endpoint", QM_TRY(im_endpoint_json(db, endpoint)) },
                    { "binding", binding ? QM_TRY(im_binding_json(db, *binding)) : Json() },
                    { "binding_conversation_title", conversation ? Json(conversation->title) : Json() },
                    { "join_error", binding ? optional_json(binding->join_error) : Json() } });
            }
            return Json { { "endpoints", std::move(endpoints) } };
        });
    });

    // Binding records the endpoint at once; the join notice that a connected bot would send
    // cannot go out, and the reply says so.
    api.add("POST", "/im/conversations/{conversation_id}/bindings",
        [&store, &im](RouteRequest const& request) -> Reply<Json> {
            auto key = QM_TRY(required_string(QM_TRY(read_json_body(request.http)), "endpoint_key"));
            // The key has to be in the directory, because binding needs the endpoint's details and
            // the request carries just its key.
            auto endpoint = im.directory().find(key);
            if (!endpoint)
                return fail_not_found("This endpoint has not been discovered in this process");
            auto bound = QM_TRY(store.with(
                [&](Database& db) { return bind_im_endpoint(db, request.param("conversation_id"), key, *endpoint); }));
            // A request that changed nothing still gets its reply, but listeners are not told of a
            // change that did not happen.
            if (bound.changed)
                im.announce(request.param("conversation_id"), bound.reply["snapshot"]);
            return bound.reply;
        });

    api.add("DELETE", "/im/conversations/{conversation_id}/bindings",
        [&store, &im](RouteRequest const& request) -> Reply<Json> {
            // Absent and empty differ: without the parameter `key` stays unset, while
            // "endpoint_key=" passes on an empty string.
            std::optional<std::string> key;
            if (request.http.has_param("endpoint_key"))
                key = request.http.get_param_value("endpoint_key");
            auto reply = QM_TRY(store.with(
                [&](Database& db) { return unbind_im_endpoints(db, request.param("conversation_id"), key); }));
            // With `removed` at 0 the snapshot is the same as before, so nothing is announced.
            if (reply["removed"].get<int>() > 0)
                im.announce(request.param("conversation_id"), reply["snapshot"]);
            return reply;
        });

    api.add("POST", "/im/conversations/{conversation_id}/bindings/{endpoint_key}/retry-join",
        [&store](RouteRequest const& request) -> Reply<Json> {
            return store.with([&](Database& db) -> Reply<Json> {
                auto conversation = QM_TRY(existing_conversation(db, request.param("conversation_id")));
                auto binding = QM_TRY(find_im_binding(db, request.param("endpoint_key")));
                // Endpoint keys are looked up without regard to the conversation, so the owner is
                // compared here. A binding of another conversation gets the same answer as none at
                // all.
                if (!binding || binding->conversation_id != conversation.id)
                    return fail_not_found("The endpoint is not bound to this conversation");
                // The failed join is an ordinary reply, not an error status, and the stored
                // binding is left as it is.
                return Json { { "join_status", "failed" }, { "endpoint_key", binding->endpoint_key },
                    { "error", IM_NOT_CONNECTED } };
            });
        });

    api.add("POST", "/im/conversations/{conversation_id}/im/proactive-bind",
        [&store](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            // The results of these checks are dropped: they are there so that a malformed body is
            // reported as such before the 501 below.
            QM_TRY(required_choice(body, "provider", { "feishu" }));
            auto channel_id = QM_TRY(required_string(body, "channel_id"));
            QM_TRY(required_choice(body, "subject_type", { "direct", "group" }));
            QM_TRY(required_string(body, "subject_id"));
            auto display_name = QM_TRY(required_string(body, "display_name"));
            if (trimmed(QM_TRY(required_string(body, "text"))).empty())
                return fail_field({ "body", "text" }, "Write the first message");
            // Runs for its errors alone and writes nothing. A conversation that cannot be bound or
            // an unknown channel is reported ahead of the missing connection.
            QM_TRY(store.with([&](Database& db) -> Reply<void> {
                QM_TRY(bindable_conversation(db, request.param("conversation_id")));
                QM_TRY(existing_im_channel(db, channel_id));
                return {};
            }));
            return fail(501,
                fmt::format("This runtime does not connect to Feishu, so it cannot send the first message to {}; "
                            "nothing was bound.",
                    display_name));
        });

    api.add("GET", "/im/runs/{run_id}/deliveries", [&store](RouteRequest const& request) -> Reply<Json> {
        return store.with([&](Database& db) -> Reply<Json> {
            // Tells an unknown run, which is an error, from a known run without deliveries, which
            // gives an empty list.
            QM_TRY(existing_run(db, request.param("run_id")));
            Json deliveries = Json::array();
            for (auto const& delivery : QM_TRY(list_im_deliveries(db, request.param("run_id"))))
                deliveries.push_back(
                    { { "conversation_id", delivery.conversation_id }, { "endpoint_key", delivery.endpoint_key },
                        { "kind", delivery.kind }, { "status", delivery.status }, { "generation", delivery.generation },
                        { "error", optional_json(delivery.error) }, { "created_at", delivery.created_at } });
            return Json { { "deliveries", std::move(deliveries) } };
        });
    });

    // Each request opens a reader of its own on the shared event hub, so clients do not take
    // events from one another.
    api.add_stream("/im/events", [&services](RouteRequest const&, httplib::Response& res) {
        send_broadcast_stream(res, services.im_events.open_reader());
    });
}

}

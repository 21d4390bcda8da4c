/*
 * Serves the events of a run, cancels runs and passes on approval decisions. Events come in two
 * ways: as a stream, pulled batch by batch from a reader that the event hub opens, or as one JSON
 * list read from the store. Cancelling and deciding are left to the run manager, whose errors go
 * back through QM_TRY.
 */
#include "routes/routes.h"

#include "agent/run_manager.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/run_store.h"
#include "store/store.h"
#include "streams/run_event_hub.h"
#include "streams/sse.h"

#include <httplib.h>

namespace qm {

namespace {

    Json event_data(RunEvent const& event) { return { { "sequence", event.sequence }, { "payload", event.payload } }; }

}

void register_run_routes(Router& api, Services& services)
{
    // Every subscriber gets the run's events from the first one, then the live ones; after
    // the terminal event comes "end" and the reply closes.
    api.add_stream("/runs/{run_id}/events", [&services](RouteRequest const& request, httplib::Response& res) {
        auto reader = services.run_events.open_reader(request.param("run_id"));
        if (!reader)
            return send_detail(res, 500, reader.error());
        // The outer result holds a failure to open, the inner optional an unknown run, hence 500
        // above and 404 here.
        if (!*reader)
            return send_detail(res, 404, "Run not found");
        // The callback owns the reader through a shared pointer, so it needs nothing from this
        // handler's frame, and its copies advance one common position.
        auto shared_reader = std::make_shared<RunEventReader>(std::move(**reader));
        send_event_stream(res, [shared_reader](std::chrono::milliseconds timeout, std::stop_token const& stop) {
            auto batch = shared_reader->next(timeout, stop);
            SseChunk chunk;
            for (auto const& event : batch.events)
                chunk.text += sse_named_event(event.kind, event_data(event));
            // The last batch may still hold events, so "end" is appended after them: two events
            // and the end make three SSE events in one chunk.
            if (batch.ended)
                chunk.text += sse_named_event("end", Json::object());
            chunk.ended = batch.ended;
            return chunk;
        });
    });

    api.add("GET", "/runs/{run_id}/event-log", [&services](RouteRequest const& request) -> Reply<Json> {
        return services.store.with([&](Database& db) -> Reply<Json> {
            // Looking the run up first makes an unknown id an error instead of an empty list.
            auto run = QM_TRY(existing_run(db, request.param("run_id")));
            Json events = Json::array();
            for (auto const& event : QM_TRY(list_run_events(db, run.id)))
                events.push_back(
                    { { "kind", event.kind }, { "sequence", event.sequence }, { "payload", event.payload } });
            return Json { { "events", std::move(events) } };
        });
    });

    api.add("POST", "/runs/{run_id}/cancel", [&services](RouteRequest const& request) -> Reply<Json> {
        auto run = QM_TRY(services.runs.cancel(request.param("run_id")));
        return Json { { "run", to_json(run) } };
    });

    api.add("POST", "/approvals/{approval_id}/decision", [&services](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto decision = QM_TRY(required_string(body, "decision"));
        // The match is exact, so "Approve" is refused before the run manager sees it.
        if (decision != "approve" && decision != "reject")
            return fail_field({ "body", "decision" }, "Must be \"approve\" or \"reject\"");
        return services.runs.decide(request.param("approval_id"), decision);
    });
}

}

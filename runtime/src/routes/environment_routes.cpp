/*
 * Lists, reveals, sets and removes environment variables through the shared EnvironmentVariables
 * object. Both changes answer with the fresh listing, so the page needs no second request.
 */
#include "routes/routes.h"

#include "routes/body_fields.h"
#include "server/router.h"
#include "services.h"
#include "settings/environment_variables.h"

namespace qm {

void register_environment_routes(Router& api, Services& services)
{
    EnvironmentVariables& variables = services.environment;

    api.add("GET", "/environment-settings",
        [&variables](RouteRequest const&) -> Reply<Json> { return variables.listing(); });

    // A single value is read through its own kind of route, apart from the listing, which shows
    // masks.
    api.add_secret_read("/environment-settings/{name}/value", [&variables](RouteRequest const& request) -> Reply<Json> {
        auto value = variables.value(request.param("name"));
        if (!value)
            return fail_not_found("No such environment variable");
        return Json { { "value", *value } };
    });

    api.add("PUT", "/environment-settings", [&variables](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto name = QM_TRY(required_string(body, "name"));
        // The name is checked before the value is read, so a body with both wrong is refused for
        // its name.
        if (!EnvironmentVariables::is_valid_name(name))
            return fail_field({ "body", "name" }, "Use letters, digits and _, not starting with a digit");
        auto value = QM_TRY(required_string(body, "value"));
        // NB: stored as typed, a value made of "*" too (NO_PROXY=*): the list shows its mask read-only and
        // never sends it back.
        QM_TRY(refuse_nul(value, { "body", "value" }));
        QM_TRY(variables.set(name, value));
        return variables.listing();
    });

    api.add("DELETE", "/environment-settings/{name}", [&variables](RouteRequest const& request) -> Reply<Json> {
        auto const& name = request.param("name");
        // The value is looked up just to learn whether the name exists; an unknown one gets a
        // not-found answer instead of an unchanged listing.
        if (!variables.value(name))
            return fail_not_found("No such environment variable");
        QM_TRY(variables.remove(name));
        return variables.listing();
    });
}

}

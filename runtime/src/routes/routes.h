/*
 * Declares the functions that attach HTTP handlers to a router, so that the code which sets up the
 * server needs no handler's source. Router and Services are only forward-declared: that is enough
 * to pass references, but a file that uses their members must include the full definitions. The
 * run, schedule and service-profile handlers keep references into Services after registration, so
 * it must outlive the router.
 */
#pragma once

namespace qm {

class Router;
struct Services;

// One function per protocol family; each adds the family's routes to the API router
// (host 127.0.0.1) or, for previews, to the preview router (host localhost).
void register_health_routes(Router& api, Services&);
void register_project_routes(Router& api, Services&);
void register_conversation_routes(Router& api, Services&);
void register_message_routes(Router& api, Services&);
void register_attachment_routes(Router& api, Services&);
void register_run_routes(Router& api, Services&);
void register_permission_routes(Router& api, Services&);
void register_resource_routes(Router& api, Services&);
void register_local_preview_routes(Router& api, Services&);
void register_external_routes(Router& api, Services&);
void register_workspace_event_routes(Router& api, Services&);
void register_settings_routes(Router& api, Services&);
void register_environment_routes(Router& api, Services&);
void register_model_profile_routes(Router& api, Services&);
void register_service_profile_routes(Router& api, Services&);
void register_schedule_routes(Router& api, Services&);
void register_extension_routes(Router& api, Services&);
void register_mcp_routes(Router& api, Services&);
void register_im_channel_routes(Router& api, Services&);
void register_im_routes(Router& api, Services&);
void register_preview_routes(Router& preview, Services&);

}

/*
 * Answers questions about a local path and opens it on the desktop. The handlers first turn the
 * client's path into a resolved one with resolve_local_path and the shared data fence, then work
 * on that result alone. Content and blob read through open_resolved_file, which receives the fence
 * again; metadata inspects the path, and open hands it to the opener.
 */
#include "routes/routes.h"

#include "files/content_types.h"
#include "files/opener.h"
#include "files/program_files.h"
#include "files/project_paths.h"
#include "routes/file_replies.h"
#include "server/router.h"
#include "services.h"

#include <fmt/format.h>
#include <httplib.h>

namespace fs = std::filesystem;

namespace qm {

// Files and folders outside the projects, named by absolute paths; read-only apart from
// opening them with the desktop.
void register_local_preview_routes(Router& api, Services& services)
{
    api.add("GET", "/local-preview/metadata", [&services](RouteRequest const& request) -> Reply<Json> {
        auto path = QM_TRY(resolve_local_path(QM_TRY(required_query(request.http, "path")), services.data_fence));
        std::error_code failure;
        auto name = path.filename().string();
        // A path such as "/" has no filename, so the full path serves as its name.
        return Json { { "name", name.empty() ? path.string() : name }, { "path", path.string() },
            { "kind", fs::is_directory(path, failure) ? "directory" : "file" } };
    });

    api.add("GET", "/local-preview/content", [&services](RouteRequest const& request) -> Reply<Json> {
        auto path = QM_TRY(resolve_local_path(QM_TRY(required_query(request.http, "path")), services.data_fence));
        std::error_code failure;
        // With an error_code a failed check gives false instead of throwing; a missing path
        // therefore goes on to open_resolved_file.
        if (fs::is_directory(path, failure))
            return fail(400, fmt::format("{} is not a file", path.filename().string()));
        auto file = QM_TRY(open_resolved_file("/", path, services.data_fence));
        return text_content_reply(file, path.filename().string());
    });

    api.add_raw("GET", "/local-preview/blob", [&services](RouteRequest const& request, httplib::Response& res) {
        auto path = resolve_local_path(request.http.get_param_value("path"), services.data_fence);
        // A raw handler returns no Reply, so failures are sent by hand instead of through QM_TRY.
        if (!path)
            return send_failure(res, path.error());
        auto file = open_resolved_file("/", *path, services.data_fence);
        if (!file)
            return send_failure(res, file.error());
        send_blob(request.http, res, std::move(*file), content_type_for(*path));
    });

    api.add("POST", "/local-preview/open", [&services](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto path = QM_TRY(resolve_local_path(QM_TRY(required_string(body, "path")), services.data_fence));
        // Must come before the opener call, which could otherwise start the program.
        if (may_run_as_program(path))
            return fail_coded(403, std::string(PROGRAM_REFUSED_CODE), program_refusal(path));
        QM_TRY(services.opener.open(path.string()));
        return Json { { "opened", true } };
    });
}

}

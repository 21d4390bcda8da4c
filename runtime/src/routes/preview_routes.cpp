#include "routes/routes.h"

#include "files/content_types.h"
#include "files/project_paths.h"
#include "routes/file_replies.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/store.h"

#include <algorithm>
#include <httplib.h>

namespace fs = std::filesystem;

namespace qm {

namespace {

    // Dot entries hold what a site never shows (.env, .git, .ssh): the previews have none, whether
    // a path names one or leads to one through a link.
    bool names_hidden_entry(fs::path const& path)
    {
        return std::ranges::any_of(path, [](fs::path const& part) {
            auto name = part.native();
            return name.starts_with('.') && name != "." && name != "..";
        });
    }

    void send_hidden_refusal(httplib::Response& res) { send_detail(res, 404, "Not Found"); }

    // A local folder is served as its index page, like a small web site.
    void send_local_preview(
        httplib::Request const& req, httplib::Response& res, fs::path path, DataFolderFence const& fence)
    {
        std::error_code failure;
        if (fs::is_directory(path, failure))
            path /= "index.html";
        if (names_hidden_entry(path))
            return send_hidden_refusal(res);
        auto file = open_resolved_file("/", path, fence);
        if (!file)
            return send_failure(res, file.error());
        send_file(req, res, std::move(*file), content_type_for(path));
    }

}

// The preview hosts serve only these pages and their assets: a project's files as a web site
// rooted at the project folder, and local files rooted at "/".
void register_preview_routes(Router& preview, Services& services)
{
    preview.add_raw("GET", "/projects/{project_id}/resources/preview/{path*}",
        [&services](RouteRequest const& request, httplib::Response& res) {
            auto project
                = services.store.with([&](Database& db) { return existing_project(db, request.param("project_id")); });
            if (!project)
                return send_failure(res, project.error());
            auto resource = resolve_project_path(
                project->canonical_path, request.param("path"), AbsolutePaths::Refused, services.data_fence);
            // NB: a folder's index page is resolved as a path of its own, so that a link there cannot
            // lead out of the project either.
            std::error_code failure;
            if (resource && fs::is_directory(resource->real, failure))
                resource = resolve_project_path(project->canonical_path, resource->relative + "/index.html",
                    AbsolutePaths::Refused, services.data_fence);
            if (!resource)
                return send_failure(res, resource.error());
            if (names_hidden_entry(resource->relative)
                || names_hidden_entry(resource->real.lexically_relative(resource->root)))
                return send_hidden_refusal(res);
            auto file = open_project_file(*resource, services.data_fence);
            if (!file)
                return send_failure(res, file.error());
            send_file(request.http, res, std::move(*file), content_type_for(resource->absolute));
        });

    preview.add_raw(
        "GET", "/local-preview/preview/{path*}", [&services](RouteRequest const& request, httplib::Response& res) {
            auto const& rest = request.param("path");
            auto given = rest.starts_with('/') ? rest : "/" + rest;
            if (names_hidden_entry(given))
                return send_hidden_refusal(res);
            auto path = resolve_local_path(given, services.data_fence);
            if (!path)
                return send_failure(res, path.error());
            send_local_preview(request.http, res, *path, services.data_fence);
        });
}

}

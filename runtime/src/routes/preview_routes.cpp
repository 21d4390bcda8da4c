#include "routes/routes.h"

#include "base/random.h"
#include "files/content_types.h"
#include "files/project_paths.h"
#include "routes/file_replies.h"
#include "server/preview_sites.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/store.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace qm {

namespace {

    constexpr std::array<std::string_view, 6> SECRET_FOLDERS { ".git", ".ssh", ".aws", ".gnupg", ".kube", ".docker" };

    // Dot files (.env, .npmrc) and the folders that hold keys and credentials never go out on a
    // preview host, whether a path names one or leads to one through a link. Other dot folders
    // (a site built into .vitepress/dist, images under .github) are served like any folder.
    bool names_secret_entry(fs::path const& path)
    {
        for (auto part = path.begin(); part != path.end(); ++part) {
            auto const& name = part->native();
            if (!name.starts_with('.') || name == "." || name == "..")
                continue;
            if (std::next(part) == path.end() || std::ranges::find(SECRET_FOLDERS, name) != SECRET_FOLDERS.end())
                return true;
        }
        return false;
    }

    void send_not_found(httplib::Response& res) { send_detail(res, 404, "Not Found"); }

    // The shared host sends what it is asked for on to the site that serves it, at the same target.
    void send_to_site(httplib::Request const& req, httplib::Response& res, PreviewHost const& site)
    {
        if (!is_direct_open(req.get_header_value("Sec-Fetch-Site")))
            return send_detail(res, 403, "Only pages opened directly are sent on to their site");
        res.set_redirect(
            fmt::format("http://{}{}", site_host_header(site, req.get_header_value("Host")), req.target), 307);
        res.set_header("Cache-Control", "no-store");
    }

    // The folders of the local files opened in previews, each under a random token of its own. The
    // least recently opened ones are forgotten beyond a bound; their pages are opened anew from the
    // shared host.
    class LocalSites {
    public:
        std::string token_for(fs::path const& folder)
        {
            std::lock_guard lock(m_mutex);
            auto known = std::ranges::find(m_sites, folder, &Site::folder);
            Site site
                = known != m_sites.end() ? *known : Site { random_token().substr(0, LOCAL_SITE_TOKEN_LENGTH), folder };
            if (known != m_sites.end())
                m_sites.erase(known);
            else if (m_sites.size() == KEPT_SITES)
                m_sites.erase(m_sites.begin());
            m_sites.push_back(site);
            return site.token;
        }

        std::optional<fs::path> folder_of(std::string const& token)
        {
            std::lock_guard lock(m_mutex);
            auto known = std::ranges::find(m_sites, token, &Site::token);
            if (known == m_sites.end())
                return std::nullopt;
            return known->folder;
        }

    private:
        static constexpr std::size_t KEPT_SITES = 256;

        struct Site {
            std::string token;
            fs::path folder;
        };

        std::mutex m_mutex;
        std::vector<Site> m_sites;
    };

    void send_project_file(
        Services& services, RouteRequest const& request, httplib::Response& res, PreviewHost const& host)
    {
        auto project
            = services.store.with([&](Database& db) { return existing_project(db, request.param("project_id")); });
        if (!project)
            return send_failure(res, project.error());
        if (host.kind == PreviewHost::Kind::Shared)
            return send_to_site(request.http, res, { PreviewHost::Kind::Project, project->id });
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
        if (names_secret_entry(resource->relative)
            || names_secret_entry(resource->real.lexically_relative(resource->root)))
            return send_not_found(res);
        auto file = open_project_file(*resource, services.data_fence);
        if (!file)
            return send_failure(res, file.error());
        send_file(request.http, res, std::move(*file), content_type_for(resource->absolute));
    }

    // A local file opened from the shared host makes its folder a site of its own, which serves that
    // folder alone.
    void send_local_file(Services& services, LocalSites& sites, RouteRequest const& request, httplib::Response& res,
        PreviewHost const& host)
    {
        auto const& rest = request.param("path");
        auto given = rest.starts_with('/') ? rest : "/" + rest;
        if (names_secret_entry(given))
            return send_not_found(res);
        auto path = resolve_local_path(given, services.data_fence);
        if (!path)
            return send_failure(res, path.error());
        // NB: a folder's index page is resolved as a path of its own, as in a project.
        std::error_code failure;
        auto folder_asked = fs::is_directory(*path, failure) ? std::optional(*path) : std::nullopt;
        if (folder_asked) {
            path = resolve_local_path((*folder_asked / "index.html").string(), services.data_fence);
            if (!path)
                return send_failure(res, path.error());
        }
        auto const& file = *path;
        if (names_secret_entry(file))
            return send_not_found(res);

        if (host.kind == PreviewHost::Kind::Shared)
            return send_to_site(request.http, res,
                { PreviewHost::Kind::Local, sites.token_for(folder_asked.value_or(file.parent_path())) });
        auto folder = sites.folder_of(host.name);
        if (!folder || !is_inside(*folder, file))
            return send_not_found(res);
        auto opened = open_resolved_file(*folder, file, services.data_fence);
        if (!opened)
            return send_failure(res, opened.error());
        send_file(request.http, res, std::move(*opened), content_type_for(file));
    }

}

// The preview hosts serve only these pages and their assets: a project's files as a web site
// rooted at the project folder, and local files as a site rooted at the folder of the one opened.
void register_preview_routes(Router& preview, Services& services)
{
    preview.add_raw("GET", "/projects/{project_id}/resources/preview/{path*}",
        [&services](RouteRequest const& request, httplib::Response& res) {
            send_project_file(services, request, res, preview_host_of(request.http.get_header_value("Host")));
        });

    auto sites = std::make_shared<LocalSites>();
    preview.add_raw("GET", "/local-preview/preview/{path*}",
        [&services, sites](RouteRequest const& request, httplib::Response& res) {
            send_local_file(services, *sites, request, res, preview_host_of(request.http.get_header_value("Host")));
        });
}

}

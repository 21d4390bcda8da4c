/*
 * Lets a client browse and change the files of a project: paged folder listings, metadata, text
 * content, renaming, deleting, opening on the desktop and raw bytes. A requested path is first
 * resolved against the project folder and the data folder fence. Of the result, the relative form
 * goes into replies, the absolute form still shows whether the entry is a link, and the real form
 * has links resolved. Saves hold a lock on the real path while they compare revisions and write.
 * Tree requests share a small cache of sorted listings.
 */
#include "routes/routes.h"

#include "common/text.h"
#include "files/content_types.h"
#include "files/opener.h"
#include "files/program_files.h"
#include "files/project_paths.h"
#include "files/project_writes.h"
#include "files/text_files.h"
#include "routes/file_replies.h"
#include "runtime_options.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/store.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <httplib.h>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;

namespace qm {

namespace {

    constexpr std::size_t TREE_PAGE_SIZE = 200;

    // The store call ends with the project lookup, so no path is resolved while inside it. The
    // path found need not exist: new files and the targets of renames are resolved here too.
    Reply<ProjectPath> project_resource(
        Services& services, std::string const& project_id, std::string_view path, AbsolutePaths absolute_paths)
    {
        auto project = QM_TRY(services.store.with([&](Database& db) { return existing_project(db, project_id); }));
        return resolve_project_path(project.canonical_path, path, absolute_paths, services.data_fence);
    }

    Reply<ProjectPath> existing_resource(
        Services& services, std::string const& project_id, std::string_view path, AbsolutePaths absolute_paths)
    {
        auto resource = QM_TRY(project_resource(services, project_id, path, absolute_paths));
        std::error_code failure;
        // Looks at the entry itself and not at what it points to, so a link whose target has gone
        // still counts as existing.
        if (!fs::exists(fs::symlink_status(resource.absolute, failure)))
            return fail_not_found(fmt::format("{} does not exist", resource.relative));
        return resource;
    }

    // A folder is no text file, which the editor is told as a request it cannot serve.
    Reply<OpenedFile> open_text_file(ProjectPath const& resource, DataFolderFence const& fence)
    {
        std::error_code failure;
        if (fs::is_directory(resource.real, failure))
            return fail(400, fmt::format("{} is not a file", resource.relative));
        return open_project_file(resource, fence);
    }

    // The project folder has the relative path ".", which is left out of its children's paths: "."
    // and "src" give "src", while "src" and "a.cpp" give "src/a.cpp".
    std::string child_path(std::string const& parent, std::string const& name)
    {
        return parent == "." ? name : parent + "/" + name;
    }

    Reply<std::size_t> tree_offset(httplib::Request const& req)
    {
        auto text = req.has_param("offset") ? req.get_param_value("offset") : "0";
        std::size_t offset = 0;
        // The whole text has to be a number that fits: "200" passes, while "20x" stops before its
        // end and "-1", an empty value or a number too large for the type report a failure. A
        // missing parameter counts as 0.
        auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), offset);
        if (failure != std::errc() || end != text.data() + text.size())
            return fail_field({ "query", "offset" }, "Must be a non-negative integer");
        return offset;
    }

    struct FolderEntry {
        std::string name;
        // Follows links, so a link to a folder is listed and sorted as a folder.
        bool directory;
    };

    // The sorted entries of the folders listed last, kept while a folder's modification time
    // stays the same, so that paging through a large folder reads it once.
    class FolderListings {
    public:
        // The entries are shared and constant, so a caller can go on using them without the mutex,
        // even after the listing has been dropped from the cache.
        Reply<std::shared_ptr<std::vector<FolderEntry> const>> entries(
            fs::path const& root, ProjectPath const& folder, DataFolderFence const& fence)
        {
            std::error_code failure;
            // Taken before the folder is read. If the folder changes during the read, the listing
            // is kept under the older time, and the next call sees a different one and reads
            // again.
            auto modified = fs::last_write_time(folder.real, failure);
            if (failure)
                return fail(404, describe_os_error("last_write_time", folder.absolute, failure));
            // Held during the read as well, so that two requests for the same folder do not both
            // read it: the second waits and finds the listing. Requests for other folders wait
            // too.
            std::lock_guard lock(m_mutex);
            auto cached = std::ranges::find(m_listings, folder.real, &Listing::folder);
            if (cached != m_listings.end() && cached->modified == modified)
                return cached->entries;
            auto entries = QM_TRY(read(root, folder, fence));
            // The old listing goes only once the new read has succeeded. The iterator is still
            // valid here, because the mutex is held and the static read cannot touch the list.
            if (cached != m_listings.end())
                m_listings.erase(cached);
            // New listings are added at the back and a hit does not move one, so the front is the
            // listing read longest ago. A listing that replaces its own older version has already
            // made room and pushes out no other.
            if (m_listings.size() == KEPT_LISTINGS)
                m_listings.erase(m_listings.begin());
            m_listings.push_back({ folder.real, modified, entries });
            return entries;
        }

    private:
        static constexpr std::size_t KEPT_LISTINGS = 8;

        struct Listing {
            fs::path folder;
            fs::file_time_type modified;
            std::shared_ptr<std::vector<FolderEntry> const> entries;
        };

        static Reply<std::shared_ptr<std::vector<FolderEntry> const>> read(
            fs::path const& root, ProjectPath const& folder, DataFolderFence const& fence)
        {
            auto entries = std::make_shared<std::vector<FolderEntry>>();
            std::error_code failure;
            for (auto it = fs::directory_iterator(folder.real, failure); !failure && it != fs::directory_iterator();
                 it.increment(failure)) {
                auto name = it->path().filename().string();
                // A name that is not UTF-8 cannot be named in a request, a save's temporary is not
                // the user's, and a link that leads out of the project, or anything in the data
                // folder, cannot be opened: none is listed. Only links need resolving.
                if (!is_valid_utf8(name) || is_save_temporary(name))
                    continue;
                std::error_code kind_failure;
                bool listed = it->is_symlink(kind_failure)
                    ? resolve_project_path(root, child_path(folder.relative, name), AbsolutePaths::Refused, fence)
                          .has_value()
                    : fence.check(folder.real / name).has_value();
                if (listed)
                    entries->push_back({ name, it->is_directory(kind_failure) });
            }
            // An error while stepping through the folder ends the loop and fails the whole read,
            // so a partial listing is neither returned nor cached.
            if (failure)
                return fail(500, describe_os_error("directory_iterator", folder.absolute, failure));
            // Folders come first, and names are compared byte by byte within each group, capitals
            // before small letters: docs, src, README.md, main.cpp.
            std::ranges::sort(*entries, [](FolderEntry const& a, FolderEntry const& b) {
                return a.directory != b.directory ? a.directory : a.name < b.name;
            });
            return std::shared_ptr<std::vector<FolderEntry> const>(std::move(entries));
        }

        std::mutex m_mutex;
        std::vector<Listing> m_listings;
    };

    Reply<Json> tree_page(FolderListings& listings, fs::path const& root, ProjectPath const& folder, std::size_t offset,
        DataFolderFence const& fence)
    {
        std::error_code failure;
        // Follows links, so a link to a folder can be listed. A path that was resolved but does
        // not exist is refused here too, as the tree route makes no earlier check for it.
        if (!fs::is_directory(folder.absolute, failure))
            return fail(400, fmt::format("{} is not a folder", folder.relative));
        auto entries = QM_TRY(listings.entries(root, folder, fence));
        Json items = Json::array();
        // Both bounds are cut to the size of the listing, and nothing is added to the offset as
        // sent, so a huge one cannot overflow. With 450 entries, offset 0 gives entries 0 to 199
        // and next_offset 200, offset 400 gives the last 50 and null, and offset 600 gives an
        // empty page and null.
        auto first = std::min(offset, entries->size());
        auto end = first + std::min(TREE_PAGE_SIZE, entries->size() - first);
        for (auto index = first; index < end; ++index) {
            auto const& entry = (*entries)[index];
            items.push_back({ { "name", entry.name }, { "path", child_path(folder.relative, entry.name) },
                { "kind", entry.directory ? "directory" : "file" } });
        }
        return Json { { "items", std::move(items) },
            { "next_offset", end < entries->size() ? Json(end) : Json(nullptr) } };
    }

    Json resource_json(std::string const& name, std::string const& path, fs::path const& absolute)
    {
        // A failed check is not reported: the entry is then described as a file.
        std::error_code failure;
        return { { "name", name }, { "path", path },
            { "kind", fs::is_directory(absolute, failure) ? "directory" : "file" } };
    }

    // Deleting or renaming a link touches the link alone, which no path of the data folder
    // passes through (the fence holds it with its links resolved).
    Reply<void> check_entry_whole(DataFolderFence const& fence, ProjectPath const& entry, std::string_view what)
    {
        std::error_code failure;
        if (fs::is_symlink(entry.absolute, failure))
            return {};
        return fence.check_whole(entry.real, what);
    }

    Reply<Json> create_text_file(
        Services& services, std::string const& project_id, std::string_view path, std::string const& content)
    {
        auto resource = QM_TRY(project_resource(services, project_id, path, AbsolutePaths::Refused));
        // Parent folders that are missing are created on this path, whereas saving over an
        // existing file refuses them.
        auto place = QM_TRY(file_place(resource, services.data_fence, MissingFolders::Created));
        auto writing = lock_for_writing(resource.real);
        // Whether the name is taken is left to the write itself, which is told not to replace
        // anything. Its 409 is reworded with the path the client knows, and any other error is
        // passed on unchanged.
        auto written
            = write_project_file(place, content, Replacing::Refused, services.options.data_dir, services.data_fence);
        if (!written && written.error().status == 409)
            return fail(409, fmt::format("{} already exists", resource.relative));
        QM_TRY(written);
        // The content was handed to the write as it is, so its revision can be computed without
        // reading the file back.
        return Json { { "revision", revision_of(content) } };
    }

    Reply<std::string> entry_name(std::string const& name)
    {
        // The name must be a single path component. With a separator in it a rename could move the
        // entry to another folder, "." and ".." stand for folders that already exist, and a zero
        // byte would end the name early in system calls.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
            || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
            return fail_field({ "body", "new_name" }, "Must be a file or folder name without \"/\" or \"\\\"");
        return name;
    }

}

void register_resource_routes(Router& api, Services& services)
{
    Opener const& opener = services.opener;

    // One cache serves all tree requests. The handler holds a share of it, which keeps it alive
    // after this function returns.
    auto listings = std::make_shared<FolderListings>();
    api.add("GET", "/projects/{project_id}/tree", [&services, listings](RouteRequest const& request) -> Reply<Json> {
        auto project = QM_TRY(
            services.store.with([&](Database& db) { return existing_project(db, request.param("project_id")); }));
        auto folder = QM_TRY(resolve_project_path(
            project.canonical_path, request.http.get_param_value("path"), AbsolutePaths::Refused, services.data_fence));
        return tree_page(
            *listings, project.canonical_path, folder, QM_TRY(tree_offset(request.http)), services.data_fence);
    });

    api.add(
        "GET", "/projects/{project_id}/resources/metadata", [&services](RouteRequest const& request) -> Reply<Json> {
            // Metadata is the one request here that accepts absolute paths; those that read,
            // change or open files refuse them.
            auto resource = QM_TRY(existing_resource(services, request.param("project_id"),
                QM_TRY(required_query(request.http, "path")), AbsolutePaths::Accepted));
            // A path that ends in a separator has no file name, so the relative path is shown in
            // its place.
            auto name = resource.absolute.filename().string();
            return resource_json(name.empty() ? resource.relative : name, resource.relative, resource.absolute);
        });

    api.add("GET", "/projects/{project_id}/resources/content", [&services](RouteRequest const& request) -> Reply<Json> {
        auto resource = QM_TRY(existing_resource(services, request.param("project_id"),
            QM_TRY(required_query(request.http, "path")), AbsolutePaths::Refused));
        return text_content_reply(QM_TRY(open_text_file(resource, services.data_fence)), resource.relative);
    });

    // A save carries a whole text file: its body may be twice the longest file with every character escaped.
    api.add(
        "PUT", "/projects/{project_id}/resources/content",
        [&services](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            auto path = QM_TRY(required_string(body, "path"));
            auto content = QM_TRY(required_string(body, "content", MAX_TEXT_FILE_BYTES));
            // No revision to compare: the editor writes again a file that has gone, and nothing may be there.
            if (auto revision = body.find("expected_revision"); revision != body.end() && revision->is_null())
                return create_text_file(services, request.param("project_id"), path, content);
            // An explicit null has gone to creation above, but a field left out altogether is an
            // error here, so a client cannot overwrite a file without saying which revision it
            // edited.
            auto expected_revision = QM_TRY(required_string(body, "expected_revision"));
            auto resource
                = QM_TRY(existing_resource(services, request.param("project_id"), path, AbsolutePaths::Refused));
            auto place = QM_TRY(file_place(resource, services.data_fence, MissingFolders::Refused));
            // Has to come before the file is opened and read, and is held until the handler
            // returns. Otherwise another save taking the same lock could write between the
            // comparison of revisions and this write.
            auto writing = lock_for_writing(resource.real);
            auto file = QM_TRY(open_existing_file(place, services.data_fence));
            // The file existed when its path was resolved but may have gone by the time the lock
            // was taken.
            if (!file)
                return fail_not_found(fmt::format("{} does not exist", resource.relative));
            // The current file is read even though it is about to be replaced: it gives the
            // revision to compare with and what encode_text needs to encode the new text. A file
            // that cannot be read as text is therefore not saved over.
            auto current = read_text_file(*file, resource.relative, MAX_TEXT_FILE_BYTES);
            if (!current)
                return fail(422, current.error());
            // If two windows open the same revision and both change the text, the first save
            // succeeds, and the second finds another revision here and writes nothing. The code of
            // the error lets the client tell this from other conflicts.
            if (current->revision != expected_revision)
                return fail_coded(409, "revision_conflict",
                    fmt::format("{} changed since it was opened; reload it before saving", resource.relative));
            auto bytes = encode_text(content, *current);
            if (!bytes)
                return fail(422, bytes.error());
            QM_TRY(
                write_project_file(place, *bytes, Replacing::Allowed, services.options.data_dir, services.data_fence));
            // Computed from the encoded bytes and not from the content sent, as the two can
            // differ. The client needs this value as the expected revision of its next save.
            return Json { { "revision", revision_of(*bytes) } };
        },
        2 * MAX_TEXT_FILE_BYTES + MAX_BODY_BYTES);

    api.add("POST", "/projects/{project_id}/resources/rename", [&services](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto path = QM_TRY(required_string(body, "path"));
        auto name = QM_TRY(entry_name(QM_TRY(required_string(body, "new_name"))));
        auto resource = QM_TRY(existing_resource(services, request.param("project_id"), path, AbsolutePaths::Refused));
        if (resource.relative == ".")
            return fail(400, "The project folder itself cannot be renamed here");
        QM_TRY(check_entry_whole(services.data_fence, resource, "renamed"));
        // Everything before the last slash: "src/ui/a.cpp" gives "src/ui". An entry directly in
        // the project folder has no slash and gives ".", which child_path leaves out again.
        auto parent = resource.relative.find('/') == std::string::npos
            ? std::string(".")
            : resource.relative.substr(0, resource.relative.rfind('/'));
        // The new path is resolved like one that came in a request, so it has to pass the same
        // checks as the old one.
        auto target = QM_TRY(
            project_resource(services, request.param("project_id"), child_path(parent, name), AbsolutePaths::Refused));
        std::error_code failure;
        // A link with a missing target also counts as taken, since the link itself is what
        // occupies the name.
        if (fs::exists(fs::symlink_status(target.absolute, failure)))
            return fail(409, fmt::format("{} already exists", target.relative));
        QM_TRY(rename_entry(QM_TRY(entry_place(resource, services.data_fence)), name));
        return Json { { "path", target.relative }, { "name", name } };
    });

    api.add("DELETE", "/projects/{project_id}/resources", [&services](RouteRequest const& request) -> Reply<Json> {
        auto resource = QM_TRY(existing_resource(services, request.param("project_id"),
            QM_TRY(required_query(request.http, "path")), AbsolutePaths::Refused));
        // The path "." would take the whole project folder with it, so it is refused before any
        // check of the entry.
        if (resource.relative == ".")
            return fail(400, "The project folder itself cannot be deleted here");
        QM_TRY(check_entry_whole(services.data_fence, resource, "deleted"));
        QM_TRY(remove_entry(QM_TRY(entry_place(resource, services.data_fence))));
        return Json { { "deleted", true } };
    });

    api.add("POST", "/projects/{project_id}/resources/open",
        [&services, &opener](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            auto resource = QM_TRY(existing_resource(
                services, request.param("project_id"), QM_TRY(required_string(body, "path")), AbsolutePaths::Refused));
            // Asked before the opener is called, because opening a program on the desktop can
            // start it instead of showing it. The code sets this refusal apart from other errors.
            if (may_run_as_program(resource.absolute))
                return fail_coded(403, std::string(PROGRAM_REFUSED_CODE), program_refusal(resource.absolute));
            QM_TRY(opener.open(resource.absolute.string()));
            return Json { { "opened", true } };
        });

    // The desktop's file manager is reached through the opener, which cannot select an entry:
    // it shows the folder that holds it.
    api.add("POST", "/projects/{project_id}/resources/reveal",
        [&services, &opener](RouteRequest const& request) -> Reply<Json> {
            auto body = QM_TRY(read_json_body(request.http));
            auto resource = QM_TRY(existing_resource(
                services, request.param("project_id"), QM_TRY(required_string(body, "path")), AbsolutePaths::Refused));
            // Revealing "src/a.cpp" opens "src". The project folder is opened itself, as its
            // parent lies outside the project. Either way a folder is opened, so the check for
            // programs is not needed.
            QM_TRY(
                opener.open((resource.relative == "." ? resource.absolute : resource.absolute.parent_path()).string()));
            return Json { { "opened", true } };
        });

    api.add_raw("GET", "/projects/{project_id}/resources/blob",
        [&services](RouteRequest const& request, httplib::Response& res) {
            // A raw route writes its own response, so failures are sent from here and each one has
            // to end the handler. QM_TRY, which passes an error to the caller, has no place in a
            // handler that returns nothing.
            auto resource = existing_resource(
                services, request.param("project_id"), request.http.get_param_value("path"), AbsolutePaths::Refused);
            if (!resource)
                return send_failure(res, resource.error());
            auto file = open_project_file(*resource, services.data_fence);
            if (!file)
                return send_failure(res, file.error());
            // The content type follows the path as it was asked for, so a link is judged by its
            // own name and not by that of its target.
            send_blob(request.http, res, std::move(*file), content_type_for(resource->absolute));
        });
}

}

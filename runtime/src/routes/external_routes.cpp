/*
 * Registers the two routes that hand something to the desktop's opener: a web address sent by the
 * client, or a stored attachment. An address goes through `web_address` first, and a failed check
 * ends the request before the opener is called. An attachment is looked up in the store and copied
 * under the data directory, and the copy is opened. Both handlers hold a reference to the
 * services, which must outlive the router.
 */
#include "routes/routes.h"

#include "files/opener.h"
#include "files/project_paths.h"
#include "runtime_options.h"
#include "server/router.h"
#include "services.h"
#include "store/lookups.h"
#include "store/store.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace qm {

namespace {

    // Only web addresses go to the browser: another scheme could name a local program or file.
    Reply<std::string> web_address(std::string const& url)
    {
        auto colon = url.find("://");
        std::string scheme = url.substr(0, colon == std::string::npos ? 0 : colon);
        std::ranges::transform(
            scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        bool has_host = colon != std::string::npos && colon + 3 < url.size() && url[colon + 3] != '/';
        bool printable = std::ranges::none_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
        if ((scheme != "http" && scheme != "https") || !has_host || !printable)
            return fail_field({ "body", "url" }, "Only http and https addresses can be opened");
        return url;
    }

}

void register_external_routes(Router& api, Services& services)
{
    api.add("POST", "/external/open", [&services](RouteRequest const& request) -> Reply<Json> {
        auto body = QM_TRY(read_json_body(request.http));
        auto url = QM_TRY(web_address(QM_TRY(required_string(body, "url"))));
        QM_TRY(services.opener.open(url));
        return Json { { "opened", true } };
    });

    // The stored bytes carry no name; the desktop gets a copy under the attachment's own name
    // so that it picks the right application.
    api.add("POST", "/attachments/{attachment_id}/open", [&services](RouteRequest const& request) -> Reply<Json> {
        auto attachment = QM_TRY(
            services.store.with([&](Database& db) { return existing_attachment(db, request.param("attachment_id")); }));
        // Dropping the directories keeps the copy inside its folder: "a/b.pdf" becomes "b.pdf".
        // "a/" leaves an empty name and ".." would mean the parent folder, so such names give way
        // to the id.
        auto name = fs::path(attachment.original_name).filename();
        if (name.empty() || name == "." || name == "..")
            name = attachment.id;
        // The id in the path keeps attachments with equal names apart; opening one again
        // overwrites its earlier copy.
        auto folder = services.options.data_dir / "opened-attachments" / attachment.id;
        std::error_code failure;
        fs::create_directories(folder, failure);
        if (!failure)
            fs::copy_file(services.store.attachment_file(attachment.id), folder / name,
                fs::copy_options::overwrite_existing, failure);
        if (failure)
            return fail(500, describe_os_error("copy_file", folder / name, failure));
        QM_TRY(services.opener.open((folder / name).string()));
        return Json { { "opened", true } };
    });
}

}

// The production frontend in the main window, under the real policy, bridge, dialog service and shell
// commands, with the test's driver (frontend_drivers/, named by QM_SMOKE_DRIVER) added to the page as a user
// script from the first document on; each driver comes with the shell's test options it needs. The driver
// reports to the listener on QM_SMOKE_REPORT_PORT; the test's runtime holds the conversation named by
// QM_SMOKE_PROJECT_ID and QM_SMOKE_CONVERSATION_ID. "smoke_requested_paths" answers the paths of the page's
// own origin that the main view has requested since the driver went in (the page's resource timing leaves
// out the application's scheme); "smoke_preview_creations" the addresses the page has created previews with;
// "smoke_dialog_answers" how many of the page's native choosers have answered.

#include "common/json.h"
#include "platform/gtk/first_frame_signal.h"
#include "platform/shell_plugins.h"
#include "smoke_page_host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qm {
extern EmbeddedFrontendAssets const EMBEDDED_FRONTEND_ASSETS;
extern std::string_view const SMOKE_DRIVER_COMMON;
extern std::string_view const LAZY_MODULES_DRIVER;
extern std::string_view const VOICE_DRIVER;
extern std::string_view const PREVIEW_SITE_DRIVER;
}

namespace {

using namespace qm;

WebKitWebView* find_web_view(GtkWidget* widget)
{
    if (WEBKIT_IS_WEB_VIEW(widget))
        return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    WebKitWebView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next)
        found = find_web_view(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

struct DriverChoice {
    std::string_view name;
    std::string_view script;
    GtkShellTestOptions options;
};

std::array<DriverChoice, 3> driver_choices()
{
    return { { { "lazy_modules", LAZY_MODULES_DRIVER, {} }, { "voice", VOICE_DRIVER, { .mock_capture_devices = true } },
        { "preview_site", PREVIEW_SITE_DRIVER, {} } } };
}

struct Driver {
    std::string script;
    std::vector<std::string> requested_paths;
    std::vector<std::string> preview_creations;
    std::atomic<int> dialog_answers { 0 };
};

/// The shell's dialog service, counting the choosers' answers once they have gone to the page.
Plugin counting_dialog_plugin(Driver& driver)
{
    auto plugin = dialog_plugin();
    auto open = plugin.commands.at("open");
    plugin.commands["open"] = [open, &driver](Shell& shell, Json const& args, Responder respond) {
        open(shell, args, [respond = std::move(respond), &driver](Result<Json> answer) {
            respond(std::move(answer));
            ++driver.dialog_answers;
        });
    };
    return plugin;
}

void on_resource_load_started(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer data)
{
    constexpr std::string_view origin = "quillmere://localhost";
    std::string_view uri = webkit_uri_request_get_uri(request);
    if (uri.starts_with(origin))
        static_cast<Driver*>(data)->requested_paths.emplace_back(uri.substr(origin.size()));
}

// Once the main view exists: the driver goes in at the start of every document, and the page loads again
// so that the driver sees its load from the beginning.
gboolean inject_driver(gpointer data)
{
    auto& driver = *static_cast<Driver*>(data);
    WebKitWebView* view = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* window = toplevels; window && !view; window = window->next)
        view = find_web_view(GTK_WIDGET(window->data));
    g_list_free(toplevels);
    if (!view)
        return G_SOURCE_CONTINUE;
    g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), &driver);
    add_document_start_script(webkit_web_view_get_user_content_manager(view), driver.script);
    webkit_web_view_reload(view);
    return G_SOURCE_REMOVE;
}

std::string environment_text(char const* name)
{
    char const* value = std::getenv(name);
    return value ? value : "";
}

}

int main()
{
    auto port = test::smoke_report_port();
    if (!port)
        return 2;
    auto choices = driver_choices();
    auto choice = std::ranges::find(choices, environment_text("QM_SMOKE_DRIVER"), &DriverChoice::name);
    if (choice == choices.end()) {
        std::fprintf(stderr, "QM_SMOKE_DRIVER names no driver\n");
        return 2;
    }
    Json config { { "port", *port }, { "projectId", environment_text("QM_SMOKE_PROJECT_ID") },
        { "conversationId", environment_text("QM_SMOKE_CONVERSATION_ID") } };
    Driver driver { .script = "const QM_SMOKE = " + config.dump() + ";\n" + std::string(SMOKE_DRIVER_COMMON) + "\n"
            + std::string(choice->script) };

    auto shell = create_gtk_shell_for_tests(choice->options);
    shell->add_plugin(counting_dialog_plugin(driver));
    App app(*shell);
    shell->set_invoke_handler([&app, &driver, handlers = shell_command_handlers()](Invocation& invocation) {
        if (invocation.command == "smoke_requested_paths") {
            invocation.respond(Json(driver.requested_paths));
            return true;
        }
        if (invocation.command == "smoke_preview_creations") {
            invocation.respond(Json(driver.preview_creations));
            return true;
        }
        if (auto url = invocation.args.find("url");
            invocation.command == "preview_webview_create" && url != invocation.args.end() && url->is_string())
            driver.preview_creations.push_back(url->get<std::string>());
        if (invocation.command == "smoke_dialog_answers") {
            invocation.respond(Json(driver.dialog_answers.load()));
            return true;
        }
        return dispatch_command(app, handlers, invocation);
    });
    g_timeout_add(20, inject_driver, &driver);
    return test::build_and_run(*shell, EMBEDDED_FRONTEND_ASSETS);
}

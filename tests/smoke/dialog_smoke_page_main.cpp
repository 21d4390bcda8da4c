// The main window with a page that opens a native file chooser through the real dialog plugin and reports to the
// test's listener what the toolkit shows and what the page hears. "smoke_config" gives the listener's port and the
// chooser's options (QM_SMOKE_DIALOG_OPTIONS, the page's JSON); "smoke_open_choosers" tells which choosers are open.

#include "platform/shell_plugins.h"
#include "smoke_page_host.h"

#include <gtk/gtk.h>

namespace qm {
extern EmbeddedFrontendAssets const DIALOG_PAGE_ASSETS;
}

namespace {

using namespace qm;

Json filter_of(GtkFileFilter* filter)
{
    Json patterns = Json::array();
    GVariant* rules = gtk_file_filter_to_gvariant(filter);
    GVariant* list = g_variant_get_child_value(rules, 1);
    for (gsize at = 0; at < g_variant_n_children(list); ++at) {
        guint32 kind = 0;
        char const* pattern = nullptr;
        g_variant_get_child(list, at, "(u&s)", &kind, &pattern);
        // NB: kind 0 is a glob pattern, 1 a media type.
        patterns.push_back(kind == 0 ? std::string(pattern) : "type " + std::string(pattern));
    }
    g_variant_unref(list);
    g_variant_unref(rules);
    char const* name = gtk_file_filter_get_name(filter);
    return Json { { "name", name ? name : "" }, { "patterns", patterns } };
}

// Every chooser window with its title, action, selection mode and filters, as the toolkit holds them.
Json open_choosers()
{
    Json choosers = Json::array();
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* window = toplevels; window; window = window->next) {
        if (!GTK_IS_FILE_CHOOSER(window->data) || !gtk_widget_get_visible(GTK_WIDGET(window->data)))
            continue;
        auto* chooser = GTK_FILE_CHOOSER(window->data);
        Json filters = Json::array();
        GSList* list = gtk_file_chooser_list_filters(chooser);
        for (GSList* item = list; item; item = item->next)
            filters.push_back(filter_of(GTK_FILE_FILTER(item->data)));
        g_slist_free(list);
        auto action = gtk_file_chooser_get_action(chooser);
        char const* title = gtk_window_get_title(GTK_WINDOW(window->data));
        choosers.push_back(Json {
            { "title", title ? title : "" },
            { "action",
                action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "select-folder"
                    : action == GTK_FILE_CHOOSER_ACTION_OPEN    ? "open"
                                                                : "other" },
            { "multiple", static_cast<bool>(gtk_file_chooser_get_select_multiple(chooser)) },
            { "filters", filters },
        });
    }
    g_list_free(toplevels);
    return choosers;
}

}

int main()
{
    auto port = test::smoke_report_port();
    char const* options = std::getenv("QM_SMOKE_DIALOG_OPTIONS");
    if (!port || !options)
        return 2;
    auto shell = create_gtk_shell();
    shell->add_plugin(dialog_plugin());
    shell->set_invoke_handler([port = *port, options = Json::parse(options, nullptr, false)](Invocation& invocation) {
        if (invocation.command == "smoke_config") {
            invocation.respond(Json { { "port", port }, { "options", options } });
            return true;
        }
        if (invocation.command == "smoke_open_choosers") {
            invocation.respond(open_choosers());
            return true;
        }
        return false;
    });
    return test::build_and_run(*shell, DIALOG_PAGE_ASSETS);
}

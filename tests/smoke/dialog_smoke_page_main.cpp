// The main window with a page that opens a native file chooser through the real dialog plugin, asks the questions
// the shell answers for it, or shows a title's tooltip, and reports to the test's listener what the toolkit shows and
// what the page hears. "smoke_config" gives the listener's port and the page's options (QM_SMOKE_DIALOG_OPTIONS,
// the page's JSON); "smoke_open_choosers" tells which choosers are open, "smoke_message_dialogs" which message
// dialogs the shell has shown so far.

#include "platform/shell_plugins.h"
#include "smoke_page_host.h"

#include <algorithm>
#include <gtk/gtk.h>
#include <vector>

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

// Every message dialog shown so far, in order: its title, text and buttons by response, as the toolkit holds them.
struct MessageDialogs {
    std::vector<GtkWidget*> seen;
    Json shown = Json::array();
};

gboolean record_message_dialogs(gpointer data)
{
    auto& dialogs = *static_cast<MessageDialogs*>(data);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* window = toplevels; window; window = window->next) {
        auto* widget = GTK_WIDGET(window->data);
        if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget)
            || std::ranges::find(dialogs.seen, widget) != dialogs.seen.end())
            continue;
        dialogs.seen.push_back(widget);
        // NB: the widget may go and its address come back for a later dialog; each dialog outlives a few rounds.
        g_signal_connect(widget, "destroy",
            G_CALLBACK(+[](GtkWidget* gone, MessageDialogs* dialogs) { std::erase(dialogs->seen, gone); }), &dialogs);
        Json buttons = Json::object();
        for (auto [name, response] : { std::pair { "ok", GTK_RESPONSE_OK }, std::pair { "cancel", GTK_RESPONSE_CANCEL },
                 std::pair { "accept", GTK_RESPONSE_ACCEPT } }) {
            if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), response))
                buttons[name] = gtk_button_get_label(GTK_BUTTON(button));
        }
        gchar* text = nullptr;
        g_object_get(widget, "text", &text, nullptr);
        GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(widget));
        char const* title = gtk_window_get_title(GTK_WINDOW(widget));
        char const* parent_title = parent ? gtk_window_get_title(parent) : nullptr;
        dialogs.shown.push_back(Json { { "title", title ? title : "" }, { "text", text ? text : "" },
            { "buttons", buttons }, { "over", parent_title ? parent_title : "" } });
        g_free(text);
    }
    g_list_free(toplevels);
    return G_SOURCE_CONTINUE;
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
    MessageDialogs message_dialogs;
    g_timeout_add(20, record_message_dialogs, &message_dialogs);
    shell->set_invoke_handler(
        [port = *port, options = Json::parse(options, nullptr, false), &message_dialogs](Invocation& invocation) {
            if (invocation.command == "smoke_config") {
                invocation.respond(Json { { "port", port }, { "options", options } });
                return true;
            }
            if (invocation.command == "smoke_message_dialogs") {
                invocation.respond(message_dialogs.shown);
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

// The main window with a test page in place of the frontend, the real preview
// commands behind the page bridge, and two commands of its own: "smoke_config"
// gives the port of the test's listener, "smoke_preview_geometry" where a
// preview web view sits and how it is zoomed, as GTK placed it.

#include "platform/gtk/gtk_shell.h"
#include "smoke_page_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qm {
extern EmbeddedFrontendAssets const PREVIEW_HOST_PAGE_ASSETS;
}

namespace {

using namespace qm;

// Child web views carry their label as their widget name.
GtkWidget* find_widget_named(GtkWidget* widget, char const* name)
{
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0)
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next)
        found = find_widget_named(GTK_WIDGET(child->data), name);
    g_list_free(children);
    return found;
}

Json preview_geometry(std::string const& label)
{
    GList* toplevels = gtk_window_list_toplevels();
    int shown_windows = 0;
    for (GList* window = toplevels; window; window = window->next) {
        if (gtk_window_get_window_type(GTK_WINDOW(window->data)) == GTK_WINDOW_TOPLEVEL
            && gtk_widget_get_visible(GTK_WIDGET(window->data)))
            ++shown_windows;
    }
    Json answer { { "shownWindows", shown_windows } };
    for (GList* window = toplevels; window; window = window->next) {
        GtkWidget* view = find_widget_named(GTK_WIDGET(window->data), label.c_str());
        if (!view)
            continue;
        // NB: an overlay child has a window of its own, so its allocation starts at (0, 0).
        GtkWidget* overlay = gtk_widget_get_parent(view);
        int x = 0;
        int y = 0;
        gtk_widget_translate_coordinates(view, overlay, 0, 0, &x, &y);
        GtkAllocation allocation;
        gtk_widget_get_allocation(view, &allocation);
        answer["x"] = x;
        answer["y"] = y;
        answer["width"] = allocation.width;
        answer["height"] = allocation.height;
        answer["zoom"] = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view));
        // The overlay's own child is the main view; the others are drawn above it.
        answer["drawnAboveMainView"] = GTK_IS_OVERLAY(overlay) && gtk_bin_get_child(GTK_BIN(overlay)) != view;
    }
    g_list_free(toplevels);
    return answer;
}

}

int main()
{
    return test::run_with_shell_commands(PREVIEW_HOST_PAGE_ASSETS, [](Shell&, Invocation& invocation) {
        if (invocation.command != "smoke_preview_geometry")
            return false;
        invocation.respond(preview_geometry(invocation.args.value("label", "")));
        return true;
    });
}

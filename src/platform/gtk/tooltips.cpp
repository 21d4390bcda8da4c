#include "platform/gtk/tooltips.h"

namespace qm {

namespace {

    constexpr char CLICKS_PASS_THROUGH[] = "quillmere-clicks-pass-through";

    void on_tooltip_mapped(GtkWidget* tooltip, gpointer)
    {
        // An empty input shape: the window server hands every click to the window below.
        cairo_region_t* nothing = cairo_region_create();
        gdk_window_input_shape_combine_region(gtk_widget_get_window(tooltip), nothing, 0, 0);
        cairo_region_destroy(nothing);
    }

    gboolean on_query_tooltip(GtkWidget*, gint, gint, gboolean, GtkTooltip*, gpointer)
    {
        // NB: the toolkit's own tooltip window is not public; it is the window of the tooltip type, made by the time
        // the first tooltip is asked for and mapped after this answer.
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            GtkWindow* window = GTK_WINDOW(item->data);
            if (gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_TOOLTIP
                || g_object_get_data(G_OBJECT(window), CLICKS_PASS_THROUGH))
                continue;
            g_object_set_data(G_OBJECT(window), CLICKS_PASS_THROUGH, GINT_TO_POINTER(TRUE));
            g_signal_connect(window, "map", G_CALLBACK(on_tooltip_mapped), nullptr);
            if (gtk_widget_get_mapped(GTK_WIDGET(window)))
                on_tooltip_mapped(GTK_WIDGET(window), nullptr);
        }
        g_list_free(toplevels);
        // Not answered here: the widget's own handler says what the tooltip shows.
        return FALSE;
    }

}

void let_clicks_through_tooltips(GtkWidget* widget)
{
    g_signal_connect(widget, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
}

}

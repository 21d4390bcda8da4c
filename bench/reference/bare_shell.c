/* The reference for the benchmarks: the engine with nothing of the product around it. One window of
 * the main window's size, maximized, holding one web view with the default settings that shows the
 * frontend's build folder through a custom scheme. With a page script it reports the page's first
 * frames as the product's shell does (printed as "first-frame <report>"); on standard input it takes
 * "add <url> <x> <y> <width> <height>" (one more web view over the page, "loaded <n>" once its page
 * has loaded) and "close" (every added view goes, then "closed").
 *
 *   bare_shell <build folder> [first-frame script] */

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "serve_folder.h"

static char const* build_folder;
static GtkWidget* overlay;
static GList* added_views;
static int loaded_views;

static void serve(WebKitURISchemeRequest* request, gpointer unused)
{
    (void)unused;
    answer_from_folder(request, build_folder);
}

static void on_first_frame(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer unused)
{
    (void)manager;
    (void)unused;
    char* report = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    printf("first-frame %s\n", report);
    fflush(stdout);
    g_free(report);
}

static void on_added_view_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer unused)
{
    (void)view;
    (void)unused;
    if (event == WEBKIT_LOAD_FINISHED) {
        printf("loaded %d\n", ++loaded_views);
        fflush(stdout);
    }
}

static gboolean on_child_position(GtkOverlay* unused, GtkWidget* widget, GdkRectangle* allocation, gpointer data)
{
    (void)unused;
    (void)data;
    GdkRectangle* bounds = g_object_get_data(G_OBJECT(widget), "bounds");
    if (!bounds)
        return FALSE;
    gtk_widget_get_preferred_size(widget, NULL, NULL);
    *allocation = *bounds;
    return TRUE;
}

static gboolean on_command(GIOChannel* input, GIOCondition condition, gpointer unused)
{
    (void)condition;
    (void)unused;
    char* line = NULL;
    if (g_io_channel_read_line(input, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    char url[2048];
    GdkRectangle bounds;
    if (sscanf(line, "add %2047s %d %d %d %d", url, &bounds.x, &bounds.y, &bounds.width, &bounds.height) == 5) {
        GtkWidget* view = webkit_web_view_new();
        g_object_set_data_full(G_OBJECT(view), "bounds", g_memdup2(&bounds, sizeof bounds), g_free);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_added_view_loaded), NULL);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), view);
        gtk_widget_show(view);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
        added_views = g_list_prepend(added_views, view);
    } else if (g_str_has_prefix(line, "close")) {
        for (GList* view = added_views; view; view = view->next)
            gtk_widget_destroy(GTK_WIDGET(view->data));
        g_list_free(added_views);
        added_views = NULL;
        printf("closed\n");
        fflush(stdout);
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: bare_shell <build folder> [first-frame script]\n");
        return 2;
    }
    build_folder = argv[1];
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "quillmere", serve, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "quillmere");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillmere");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    char* script = NULL;
    if (argc > 2 && g_file_get_contents(argv[2], &script, NULL, NULL)) {
        webkit_user_content_manager_register_script_message_handler(content, "quillmereFirstFrame");
        g_signal_connect(content, "script-message-received::quillmereFirstFrame", G_CALLBACK(on_first_frame), NULL);
        WebKitUserScript* user_script = webkit_user_script_new(
            script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
        g_free(script);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare shell");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_window_maximize(GTK_WINDOW(window));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    overlay = gtk_overlay_new();
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), NULL);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(overlay), view);
    gtk_container_add(GTK_CONTAINER(window), overlay);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quillmere://localhost/");
    gtk_widget_show_all(window);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP, on_command, NULL);
    gtk_main();
    return 0;
}

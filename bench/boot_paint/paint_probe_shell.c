/* The bare engine with a time line: one window and one web view showing a build folder through a
 * custom scheme, as reference/bare_shell.c does, printing "T <ms since the epoch> <event>" for the
 * scheme's requests and answers, the load events and every report of the page script.
 *
 *   paint_probe_shell <build folder> <page script>
 *
 * BOOT_PAINT_DELAY_SCRIPTS_MS=n answers ".js" requests n ms late; BOOT_PAINT_SOFTWARE=1 turns the
 * view's hardware acceleration off; BOOT_PAINT_FORCE_LAYOUT=1 makes the page script restyle the
 * root element and force a layout when a style sheet has loaded. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "../reference/serve_folder.h"

static char const* build_folder;
static int script_delay_ms;

static void event(char const* what, char const* detail)
{
    printf("T %.1f %s %s\n", g_get_real_time() / 1000.0, what, detail);
    fflush(stdout);
}

static gboolean answer(gpointer data)
{
    WebKitURISchemeRequest* request = data;
    answer_from_folder(request, build_folder);
    event("answered", webkit_uri_scheme_request_get_path(request));
    g_object_unref(request);
    return G_SOURCE_REMOVE;
}

static void serve(WebKitURISchemeRequest* request, gpointer unused)
{
    (void)unused;
    char const* path = webkit_uri_scheme_request_get_path(request);
    event("request", path);
    g_object_ref(request);
    if (script_delay_ms > 0 && g_str_has_suffix(path, ".js"))
        g_timeout_add(script_delay_ms, answer, request);
    else
        answer(request);
}

static void on_report(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer unused)
{
    (void)manager;
    (void)unused;
    char* report = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    event("page", report);
    g_free(report);
}

static void on_load(WebKitWebView* view, WebKitLoadEvent load_event, gpointer unused)
{
    (void)view;
    (void)unused;
    static char const* const names[] = { "started", "redirected", "committed", "finished" };
    event("load", names[load_event]);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: paint_probe_shell <build folder> <page script>\n");
        return 2;
    }
    build_folder = argv[1];
    script_delay_ms = getenv("BOOT_PAINT_DELAY_SCRIPTS_MS") ? atoi(getenv("BOOT_PAINT_DELAY_SCRIPTS_MS")) : 0;
    event("start", "-");
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "quillmere", serve, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "quillmere");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillmere");

    char* script = NULL;
    if (!g_file_get_contents(argv[2], &script, NULL, NULL)) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    char* source = g_strdup_printf(
        "var BOOT_PAINT_FORCE_LAYOUT = %s;\n%s", getenv("BOOT_PAINT_FORCE_LAYOUT") ? "true" : "false", script);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "bootPaint");
    g_signal_connect(content, "script-message-received::bootPaint", G_CALLBACK(on_report), NULL);
    WebKitUserScript* user_script = webkit_user_script_new(
        source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_free(source);
    g_free(script);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Boot paint probe");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    if (getenv("BOOT_PAINT_SOFTWARE"))
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quillmere://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

/*
 * Shows a page's alert and confirm as GTK message dialogs and reports the page's language to the
 * shell. WebKit's script-dialog signal leads to show, which keeps a reference to the engine's
 * dialog; the page waits until answer closes that one, whether a button, a dismissal or the
 * window's end led there. The language comes separately, from a script in the shell's own world
 * through a message handler. At most one engine dialog is held at a time, and the window's
 * destruction clears the widget pointers.
 */
#include "platform/gtk/page_dialogs.h"

#include "platform/gtk/shell_world.h"

namespace qm {

extern std::string_view const PAGE_LANGUAGE_SCRIPT_SOURCE;

namespace {

    constexpr char LANGUAGE_HANDLER[] = "quillmereLanguage";

}

// A reference of its own keeps the content manager valid for the destructor, which may run after
// the view is gone.
PageDialogs::PageDialogs(Shell& shell, GtkWidget* window, WebKitWebView* view)
    : m_shell(shell)
    , m_window(window)
    , m_view(view)
    , m_content_manager(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view))))
{
    webkit_user_content_manager_register_script_message_handler_in_world(
        m_content_manager, LANGUAGE_HANDLER, SHELL_WORLD);
    g_signal_connect(m_content_manager, (std::string("script-message-received::") + LANGUAGE_HANDLER).c_str(),
        G_CALLBACK(on_language), this);
    std::string const source(PAGE_LANGUAGE_SCRIPT_SOURCE);
    WebKitUserScript* script = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, SHELL_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content_manager, script);
    webkit_user_script_unref(script);
    g_signal_connect(m_view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect_swapped(m_window, "destroy", G_CALLBACK(+[](PageDialogs* dialogs) {
        // The dialog goes with its window; the page hears the answer that dismissing gives.
        dialogs->m_dialog = nullptr;
        // m_dialog is already cleared, so this settles only the engine's side, with a confirm
        // answered as refused.
        dialogs->answer(false);
        dialogs->m_window = nullptr;
        dialogs->m_view = nullptr;
    }),
        this);
}

PageDialogs::~PageDialogs()
{
    g_signal_handlers_disconnect_by_data(m_content_manager, this);
    // After the destroy handler has run both pointers are null and there is nothing left to
    // disconnect from.
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_view, this);
    }
    if (m_engine_dialog)
        webkit_script_dialog_unref(m_engine_dialog);
    g_object_unref(m_content_manager);
}

GtkWidget* PageDialogs::create_dialog(GtkMessageType type, std::string const& text) const
{
    // The text goes through "%s" so that a percent sign in the page's message is not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(m_window),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, GTK_BUTTONS_NONE, "%s",
        text.c_str());
    // Named like the window it belongs to, not after the page's address.
    gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(GTK_WINDOW(m_window)));
    return dialog;
}

void PageDialogs::show(WebKitScriptDialog* engine_dialog)
{
    // Keeps the engine's dialog open after the signal handler returns; answer closes it and drops
    // the reference.
    m_engine_dialog = webkit_script_dialog_ref(engine_dialog);
    bool confirm = webkit_script_dialog_get_dialog_type(engine_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    char const* message = webkit_script_dialog_get_message(engine_dialog);
    m_dialog = create_dialog(confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, message ? message : "");
    auto words = m_shell.page_dialog_texts();
    if (confirm)
        gtk_dialog_add_button(GTK_DIALOG(m_dialog), std::string(words.cancel).c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(m_dialog), std::string(words.ok).c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(m_dialog), GTK_RESPONSE_OK);
    g_signal_connect(m_dialog, "response", G_CALLBACK(on_response), this);
    gtk_widget_show_all(m_dialog);
}

void PageDialogs::answer(bool confirmed)
{
    // The pointer is cleared before the widget goes, so nothing run by its destruction finds a
    // dying dialog.
    if (m_dialog)
        gtk_widget_destroy(std::exchange(m_dialog, nullptr));
    if (!m_engine_dialog)
        return;
    // An alert has no result to set; it only needs closing for the page to go on.
    if (webkit_script_dialog_get_dialog_type(m_engine_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(m_engine_dialog, confirmed);
    webkit_script_dialog_close(m_engine_dialog);
    webkit_script_dialog_unref(std::exchange(m_engine_dialog, nullptr));
}

gboolean PageDialogs::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    // Prompts and unload questions are left to other handlers or WebKit's default.
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    auto& dialogs = *static_cast<PageDialogs*>(data);
    // The page waits for each answer, so a second one cannot come while one is shown.
    if (dialogs.m_engine_dialog)
        return FALSE;
    dialogs.show(dialog);
    return TRUE;
}

void PageDialogs::on_language(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    char* language = jsc_value_to_string(value);
    static_cast<PageDialogs*>(data)->m_shell.main_view_language_changed(language);
    g_free(language);
}

void PageDialogs::on_response(GtkDialog*, gint response, gpointer data)
{
    // Escape or the close button gives GTK_RESPONSE_DELETE_EVENT, which counts as a refusal just
    // like Cancel.
    static_cast<PageDialogs*>(data)->answer(response == GTK_RESPONSE_OK);
}

}

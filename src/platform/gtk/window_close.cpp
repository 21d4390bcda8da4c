/*
 * Connects the GTK window and web view to the shell's rules for closing. A close request from the
 * window manager is only reported; showing the question, answering the page and destroying the
 * window are separate methods for the shell's decision. The page's unload question is held as a
 * referenced engine dialog until that answer arrives. Destroying the window clears the widget
 * pointers, so later requests to show a question or destroy the window do nothing.
 */
#include "platform/gtk/window_close.h"

#include "platform/gtk/page_dialogs.h"

#include <utility>

namespace qm {

WindowCloseSignals::WindowCloseSignals(Shell& shell, GtkWidget* window, WebKitWebView* view, PageDialogs const& dialogs)
    : m_shell(shell)
    , m_window(window)
    , m_view(view)
    , m_dialogs(dialogs)
{
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_close), this);
    g_signal_connect(m_view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect_swapped(m_window, "destroy", G_CALLBACK(+[](WindowCloseSignals* close) {
        // The question dialog is destroyed with its parent, so its pointer is cleared along with
        // the others.
        close->m_window = nullptr;
        close->m_view = nullptr;
        close->m_question = nullptr;
    }),
        this);
}

WindowCloseSignals::~WindowCloseSignals()
{
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_view, this);
    }
    if (m_engine_dialog)
        webkit_script_dialog_unref(m_engine_dialog);
}

void WindowCloseSignals::show_close_question(CloseQuestion const& question)
{
    if (!m_window)
        return;
    m_question = m_dialogs.create_dialog(GTK_MESSAGE_WARNING, question.text);
    gtk_dialog_add_button(GTK_DIALOG(m_question), question.cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(m_question), question.close.c_str(), GTK_RESPONSE_ACCEPT);
    // Return keeps the work: closing takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(m_question), GTK_RESPONSE_CANCEL);
    g_signal_connect(m_question, "response", G_CALLBACK(on_question_response), this);
    gtk_widget_show_all(m_question);
}

void WindowCloseSignals::present_close_question()
{
    if (m_question)
        gtk_window_present(GTK_WINDOW(m_question));
}

void WindowCloseSignals::answer_page_unload_question(bool confirmed)
{
    // A second answer does nothing, as the first clears the pointer.
    if (!m_engine_dialog)
        return;
    webkit_script_dialog_confirm_set_confirmed(m_engine_dialog, confirmed);
    webkit_script_dialog_close(m_engine_dialog);
    webkit_script_dialog_unref(std::exchange(m_engine_dialog, nullptr));
}

void WindowCloseSignals::destroy_window()
{
    // Destroying runs the destroy handler from the constructor, which clears m_window, so a
    // repeated call does nothing.
    if (m_window)
        gtk_widget_destroy(m_window);
}

gboolean WindowCloseSignals::on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<WindowCloseSignals*>(data)->m_shell.main_window_close_requested();
    // TRUE stops GTK's default, which would destroy the window before the shell has decided.
    return TRUE;
}

void WindowCloseSignals::on_close(WebKitWebView*, gpointer data)
{
    static_cast<WindowCloseSignals*>(data)->m_shell.main_view_closed();
}

gboolean WindowCloseSignals::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto& close = *static_cast<WindowCloseSignals*>(data);
    // The page's other questions are the page dialogs' own.
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return FALSE;
    char const* message = webkit_script_dialog_get_message(dialog);
    // When the shell declines the question, FALSE passes it on to WebKit's own handling.
    if (!close.m_shell.main_view_unload_question(message ? message : ""))
        return FALSE;
    // The reference lets the page wait after this handler returns, until
    // answer_page_unload_question closes the dialog.
    close.m_engine_dialog = webkit_script_dialog_ref(dialog);
    return TRUE;
}

void WindowCloseSignals::on_question_response(GtkDialog*, gint response, gpointer data)
{
    auto& close = *static_cast<WindowCloseSignals*>(data);
    // The dialog goes first, so the shell can show another question or destroy the window in
    // reaction to the answer.
    gtk_widget_destroy(std::exchange(close.m_question, nullptr));
    close.m_shell.close_question_answered(response == GTK_RESPONSE_ACCEPT);
}

}

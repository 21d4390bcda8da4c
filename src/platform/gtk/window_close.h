#pragma once

#include "platform/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qm {

class PageDialogs;

/// The toolkit's side of closing the main window, whose rules the shell's page policy keeps: reports the window
/// manager's close requests, the engine's close of the page and the page's own unload question to `shell`, and shows
/// the close question over the window (with `dialogs`), answers the page's question and destroys the window as the
/// policy says. Lives on the main thread, as long as the window.
class WindowCloseSignals {
public:
    WindowCloseSignals(Shell& shell, GtkWidget* window, WebKitWebView* view, PageDialogs const& dialogs);
    ~WindowCloseSignals();
    WindowCloseSignals(WindowCloseSignals const&) = delete;
    WindowCloseSignals& operator=(WindowCloseSignals const&) = delete;

    /// See the Shell's methods of the same names.
    void show_close_question(CloseQuestion const&);
    void present_close_question();
    void answer_page_unload_question(bool confirmed);
    void destroy_window();

private:
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer);
    static void on_close(WebKitWebView*, gpointer);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
    static void on_question_response(GtkDialog*, gint, gpointer);

    Shell& m_shell;
    GtkWidget* m_window;
    WebKitWebView* m_view;
    PageDialogs const& m_dialogs;
    GtkWidget* m_question {};
    WebKitScriptDialog* m_engine_dialog {};
};

}

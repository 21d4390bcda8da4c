#pragma once

#include "platform/shell.h"

#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace qm {

/// Answers the page's alert and confirm with the shell's own dialog over the window, titled like the window, its
/// buttons in the page's language (as `shell`'s page policy words them); the page's text stays as it is. Tells the
/// policy the page's language as it changes. Main thread, as long as the window.
class PageDialogs {
public:
    PageDialogs(Shell& shell, GtkWidget* window, WebKitWebView* view);
    ~PageDialogs();
    PageDialogs(PageDialogs const&) = delete;
    PageDialogs& operator=(PageDialogs const&) = delete;

    /// A modal message dialog over the window, titled like it, without buttons.
    GtkWidget* create_dialog(GtkMessageType, std::string const& text) const;

private:
    void show(WebKitScriptDialog*);
    void answer(bool confirmed);

    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
    static void on_language(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
    static void on_response(GtkDialog*, gint, gpointer);

    Shell& m_shell;
    GtkWidget* m_window;
    WebKitWebView* m_view;
    WebKitUserContentManager* m_content_manager;
    GtkWidget* m_dialog {};
    WebKitScriptDialog* m_engine_dialog {};
};

}

#pragma once

#include "platform/page_dialog_texts.h"

#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace qm {

/// Answers the page's alert and confirm with the shell's own dialog over the window, titled like the window, its
/// buttons in the page's language; the page's text stays as it is. Follows the page's language for the other
/// questions the shell asks for the page. Main thread, as long as the window.
class PageDialogs {
public:
    PageDialogs(GtkWidget* window, WebKitWebView* view);
    ~PageDialogs();
    PageDialogs(PageDialogs const&) = delete;
    PageDialogs& operator=(PageDialogs const&) = delete;

    /// The shell's words in the page's current language.
    PageDialogTexts texts() const { return page_dialog_texts(m_language); }

    /// A modal message dialog over the window, titled like it, without buttons.
    GtkWidget* create_dialog(GtkMessageType, std::string const& text) const;

private:
    void show(WebKitScriptDialog*);
    void answer(bool confirmed);

    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
    static void on_language(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
    static void on_response(GtkDialog*, gint, gpointer);

    GtkWidget* m_window;
    WebKitWebView* m_view;
    WebKitUserContentManager* m_content_manager;
    std::string m_language;
    GtkWidget* m_dialog {};
    WebKitScriptDialog* m_engine_dialog {};
};

}

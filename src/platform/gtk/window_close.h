#pragma once

#include "platform/window_close_policy.h"

#include <chrono>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace qm {

class PageDialogs;

/// Closes the main window only as its page agrees: a close request (the window manager's close button) asks the page
/// to unload, and when the page would lose work the user is asked with a native question first. The window is
/// destroyed once closing goes through; exits that do not close the window (signals, an update's install) never ask.
/// A page that has not answered for a while cannot hold the window: the next request closes it. The question speaks
/// the page's language (`dialogs`). Lives on the main thread, as long as the window.
class WindowClose {
public:
    WindowClose(GtkWidget* window, WebKitWebView* view, PageDialogs const& dialogs);
    ~WindowClose();
    WindowClose(WindowClose const&) = delete;
    WindowClose& operator=(WindowClose const&) = delete;

    /// The page's process has gone: true when that ended a close under way (the window is then destroyed).
    bool end_close_without_page();

private:
    using Attempt = CloseAttempt;

    void request();
    void page_closed();
    void check_with_page();
    void ask(std::string const& message, WebKitScriptDialog* engine_dialog);
    void answered(bool confirmed);
    void destroy_window();

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer);
    static void on_close(WebKitWebView*, gpointer);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
    static void on_question_response(GtkDialog*, gint, gpointer);

    GtkWidget* m_window;
    WebKitWebView* m_view;
    PageDialogs const& m_dialogs;
    Attempt m_attempt { Attempt::None };
    // When the page was first asked in the current attempt.
    std::chrono::steady_clock::time_point m_waiting_since;
    // The page has no unload listener when the engine closes it within the request.
    bool m_requesting { false };
    GtkWidget* m_question {};
    WebKitScriptDialog* m_engine_dialog {};
    GCancellable* m_check {};
};

}

#include "platform/gtk/window_close.h"

#include "platform/gtk/page_dialogs.h"
#include "platform/gtk/shell_world.h"
#include "platform/log/log.h"

#include <optional>

namespace qm {

namespace {

    // What the page's own unload listeners say when asked as the engine asks them: null when the page lets go,
    // otherwise the text it gives for what would be lost.
    constexpr std::string_view UNLOAD_CHECK_SCRIPT = R"(
        let event;
        try {
            event = document.createEvent("BeforeUnloadEvent");
            event.initEvent("beforeunload", false, true);
        } catch {
            event = new Event("beforeunload", { cancelable: true });
        }
        window.dispatchEvent(event);
        const text = typeof event.returnValue === "string" ? event.returnValue : "";
        return event.defaultPrevented || text !== "" ? text : null;)";

}

WindowClose::WindowClose(GtkWidget* window, WebKitWebView* view, PageDialogs const& dialogs)
    : m_window(window)
    , m_view(view)
    , m_dialogs(dialogs)
{
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_close), this);
    g_signal_connect(m_view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect_swapped(m_window, "destroy", G_CALLBACK(+[](WindowClose* close) {
        close->m_window = nullptr;
        close->m_view = nullptr;
        close->m_question = nullptr;
        if (close->m_check)
            g_cancellable_cancel(close->m_check);
    }),
        this);
}

WindowClose::~WindowClose()
{
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_view, this);
    }
    if (m_engine_dialog)
        webkit_script_dialog_unref(m_engine_dialog);
    if (m_check) {
        g_cancellable_cancel(m_check);
        g_object_unref(m_check);
    }
}

bool WindowClose::end_close_without_page()
{
    if (m_attempt == Attempt::None || m_attempt == Attempt::Declined)
        return false;
    log::warn("The page went away while the window was closing; closing it");
    destroy_window();
    return true;
}

void WindowClose::request()
{
    auto now = std::chrono::steady_clock::now();
    switch (next_close_step(m_attempt, webkit_web_view_get_is_web_process_responsive(m_view), now - m_waiting_since)) {
    case CloseStep::ShowQuestion:
        gtk_window_present(GTK_WINDOW(m_question));
        return;
    case CloseStep::CloseWindow:
        if (m_attempt == Attempt::Waiting)
            log::warn("The page does not answer; closing the window without it");
        destroy_window();
        return;
    case CloseStep::AskPage:
        break;
    }
    if (m_attempt != Attempt::Waiting)
        m_waiting_since = now;
    m_attempt = Attempt::Waiting;
    m_requesting = true;
    webkit_web_view_try_close(m_view);
    m_requesting = false;
}

void WindowClose::page_closed()
{
    // Within the request: the page has no unload listener at all.
    if (m_requesting || m_attempt == Attempt::Confirmed) {
        destroy_window();
        return;
    }
    // The engine gives the page a few milliseconds to answer and then closes anyway, also after the user declined;
    // a busy page's answer may come too late, so a close that came without the question is checked with the page.
    if (m_attempt == Attempt::Waiting)
        check_with_page();
}

void WindowClose::check_with_page()
{
    if (m_check)
        return;
    m_check = g_cancellable_new();
    call_in_shell_world(
        m_view, UNLOAD_CHECK_SCRIPT, Json::object(), m_check,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* failure = nullptr;
            JSCValue* value
                = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
            bool cancelled = g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (failure) {
                if (!cancelled)
                    log::warn("The page did not say whether it may close: {}", failure->message);
                g_error_free(failure);
            }
            std::optional<std::string> question;
            if (value && jsc_value_is_string(value)) {
                char* text = jsc_value_to_string(value);
                question = text;
                g_free(text);
            }
            if (value)
                g_object_unref(value);
            if (cancelled)
                return;
            auto& close = *static_cast<WindowClose*>(data);
            g_clear_object(&close.m_check);
            if (close.m_attempt != Attempt::Waiting)
                return;
            if (question)
                close.ask(*question, nullptr);
            else
                close.destroy_window();
        },
        this);
}

void WindowClose::ask(std::string const& message, WebKitScriptDialog* engine_dialog)
{
    m_attempt = Attempt::Asking;
    m_engine_dialog = engine_dialog ? webkit_script_dialog_ref(engine_dialog) : nullptr;
    // The buttons in the language of the page's text above them.
    auto words = m_dialogs.texts();
    m_question
        = m_dialogs.create_dialog(GTK_MESSAGE_WARNING, message.empty() ? std::string(words.close_question) : message);
    gtk_dialog_add_button(GTK_DIALOG(m_question), std::string(words.cancel).c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(m_question), std::string(words.close).c_str(), GTK_RESPONSE_ACCEPT);
    // Return keeps the work: closing takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(m_question), GTK_RESPONSE_CANCEL);
    g_signal_connect(m_question, "response", G_CALLBACK(on_question_response), this);
    gtk_widget_show_all(m_question);
}

void WindowClose::answered(bool confirmed)
{
    gtk_widget_destroy(m_question);
    m_question = nullptr;
    m_attempt = confirmed ? Attempt::Confirmed : Attempt::Declined;
    if (m_engine_dialog) {
        webkit_script_dialog_confirm_set_confirmed(m_engine_dialog, confirmed);
        webkit_script_dialog_close(m_engine_dialog);
        webkit_script_dialog_unref(m_engine_dialog);
        m_engine_dialog = nullptr;
    } else if (confirmed) {
        destroy_window();
    }
}

void WindowClose::destroy_window()
{
    if (m_window)
        gtk_widget_destroy(m_window);
}

gboolean WindowClose::on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<WindowClose*>(data)->request();
    return TRUE;
}

void WindowClose::on_close(WebKitWebView*, gpointer data) { static_cast<WindowClose*>(data)->page_closed(); }

gboolean WindowClose::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto& close = *static_cast<WindowClose*>(data);
    // Other questions, and leaving the page otherwise than by closing the window, keep the engine's own prompt.
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
        || close.m_attempt != Attempt::Waiting)
        return FALSE;
    char const* message = webkit_script_dialog_get_message(dialog);
    close.ask(message ? message : "", dialog);
    return TRUE;
}

void WindowClose::on_question_response(GtkDialog*, gint response, gpointer data)
{
    static_cast<WindowClose*>(data)->answered(response == GTK_RESPONSE_ACCEPT);
}

}

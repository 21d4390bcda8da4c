/*
 * Carries calls from the page's script to the shell and the answers back. A script added at
 * document start is given the bridge's token; a message arrives in on_message, is parsed against
 * that token and goes to the shell as an invocation with the view's label and origin. The answer
 * may come from a worker thread, so a shared reply object keeps WebKit's handles and brings both
 * the sending and the release to the main thread.
 */
#include "platform/gtk/page_bridge.h"

#include "platform/gtk/first_frame_signal.h"

#include "platform/assets/content_security_policy.h"
#include "platform/bridge/bridge_message.h"
#include "platform/bridge/page_origin.h"
#include "platform/log/log.h"

#include <atomic>
#include <memory>

namespace qm {

extern std::string_view const BRIDGE_SHIM_SOURCE;

namespace {

    // Has to match the detail of the signal name connected in the constructor, or calls reach no
    // handler.
    constexpr char const* MESSAGE_HANDLER = "quillmere";

    std::atomic<std::size_t> s_held_replies { 0 };

    /// One call waiting for its answer; answered once, from any thread, always
    /// delivered on the main thread.
    class PendingReply : public std::enable_shared_from_this<PendingReply> {
    public:
        PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::uint64_t id, MainQueue& main_queue)
            : m_reply(webkit_script_message_reply_ref(reply))
            , m_context(JSC_CONTEXT(g_object_ref(context)))
            , m_id(id)
            , m_main_queue(main_queue)
        {
            ++s_held_replies;
        }

        // The last copy is often dropped by the worker that answered; WebKit's
        // objects may only be released on the main thread, so the release goes there.
        ~PendingReply()
        {
            // Copies the two pointers rather than this, since the object is gone by the time a
            // queued release runs.
            auto release = [reply = m_reply, context = m_context] {
                webkit_script_message_reply_unref(reply);
                g_object_unref(context);
                --s_held_replies;
            };
            if (m_main_queue.is_main_thread())
                release();
            else
                // NB: refused only once the loop has ended, when the process is about to go and the references with it.
                m_main_queue.post(release);
        }

        void answer(Result<Json> const& result)
        {
            // The first answer wins; a later one, even from another thread at the same moment, is
            // dropped.
            if (m_answered.exchange(true))
                return;
            auto text = bridge_reply(m_id, result);
            if (m_main_queue.is_main_thread())
                return send(text);
            // The shared copy keeps the handles alive until the send has run.
            m_main_queue.post([self = shared_from_this(), text = std::move(text)] { self->send(text); });
        }

    private:
        void send(std::string const& text)
        {
            JSCValue* value = jsc_value_new_string(m_context, text.c_str());
            webkit_script_message_reply_return_value(m_reply, value);
            g_object_unref(value);
        }

        WebKitScriptMessageReply* m_reply;
        JSCContext* m_context;
        std::uint64_t m_id;
        MainQueue& m_main_queue;
        std::atomic<bool> m_answered { false };
    };

}

PageBridge::PageBridge(Shell& shell)
    : m_shell(shell)
    , m_token(random_nonce())
    , m_content_manager(webkit_user_content_manager_new())
{
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content_manager, MESSAGE_HANDLER, nullptr);
    g_signal_connect(m_content_manager, "script-message-with-reply-received::quillmere", G_CALLBACK(on_message), this);
    add_document_start_script(m_content_manager, bridge_script(BRIDGE_SHIM_SOURCE, m_token));
}

std::size_t PageBridge::held_replies() { return s_held_replies; }

PageBridge::~PageBridge()
{
    // The web view holds its own reference to the manager, so the manager can outlive the bridge
    // and must not call into it.
    g_signal_handlers_disconnect_by_data(m_content_manager, this);
    g_object_unref(m_content_manager);
}

gboolean PageBridge::on_message(
    WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    // A C++ exception must not unwind through GLib's C frames, so it ends here as an error for the
    // page.
    try {
        static_cast<PageBridge*>(data)->handle_message(value, reply);
    } catch (std::exception const& exception) {
        log::error("The page bridge failed: {}", exception.what());
        webkit_script_message_reply_return_error_message(reply, exception.what());
    }
    return TRUE;
}

void PageBridge::handle_message(JSCValue* value, WebKitScriptMessageReply* reply)
{
    auto pending_for = [&](std::uint64_t id) {
        return std::make_shared<PendingReply>(reply, jsc_value_get_context(value), id, m_shell.main_queue());
    };
    // No id can be read from such a message, so the refusal goes out under id 0.
    if (!jsc_value_is_string(value))
        return pending_for(0)->answer(error("The bridge message is not a text"));
    char* text = jsc_value_to_string(value);
    auto request = parse_bridge_request(text, m_token);
    g_free(text);
    if (!request)
        return pending_for(request.error().id)->answer(error(request.error().text));

    // The origin is that of the document in the view now, not something the message says; without
    // an attached view or an address it is taken from an empty text.
    char const* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
    InvocationSource source { .webview_label = m_shell.context().main_window.label,
        .origin = std::string(origin_of(uri ? uri : "")) };
    auto pending = pending_for(request->id);
    m_shell.handle_invocation(source,
        Invocation {
            .command = std::move(request->command),
            .args = std::move(request->args),
            .respond = [pending](Result<Json> result) { pending->answer(result); },
        });
}

}

/*
 * Lets C++ code put scripts into the pages of a WebKit content manager, and uses that to collect
 * reports from the page. Strings arriving on the quillmereFirstFrame handler go through
 * on_report() into one FirstFrameLog shared by the whole process. The handler is registered and
 * connected before the script is added, so no report can arrive without a listener.
 */
#include "platform/gtk/first_frame_signal.h"

#include "platform/first_frame_log.h"

#include <string>
#include <string_view>

namespace qm {

extern std::string_view const FIRST_FRAME_SCRIPT_SOURCE;

namespace {

    void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // A page can post any JavaScript value, so non-strings are dropped here rather than
        // converted into misleading records.
        if (!jsc_value_is_string(value))
            return;
        // The returned text is a fresh allocation owned by this function, hence the g_free() after
        // recording.
        char* text = jsc_value_to_string(value);
        static_cast<FirstFrameLog*>(data)->record(text);
        g_free(text);
    }

}

void add_first_frame_signal(WebKitUserContentManager* content_manager)
{
    // NB: lives as long as the process; the handler may fire until the view goes.
    static FirstFrameLog first_frames;
    webkit_user_content_manager_register_script_message_handler(content_manager, "quillmereFirstFrame");
    g_signal_connect(
        content_manager, "script-message-received::quillmereFirstFrame", G_CALLBACK(on_report), &first_frames);
    add_document_start_script(content_manager, std::string(FIRST_FRAME_SCRIPT_SOURCE));
}

void add_document_start_script(WebKitUserContentManager* content_manager, std::string const& source)
{
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);
}

}

/*
 * Runs a function body as asynchronous JavaScript in the shell's own script world and turns
 * WebKit's completion into one Result. The callback is moved to the heap for the wait, and the
 * completion handler takes it back and frees it, called or not.
 */
#include "platform/gtk/shell_world.h"

#include <memory>

namespace qm {

namespace {

    using Answer = std::function<void(Result<std::optional<std::string>>)>;

    void answer(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<Answer> done(static_cast<Answer*>(data));
        GError* failure = nullptr;
        JSCValue* value
            = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        // Starts as success without a string, which stays the result for null, numbers, objects
        // and other values.
        Result<std::optional<std::string>> answer = std::optional<std::string>();
        if (failure) {
            answer = error(failure->message);
        } else if (value && jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            answer = std::optional<std::string>(text);
            g_free(text);
        }
        // Read before the error is cleared; with no error this is false, so a normal result is
        // delivered.
        bool cancelled = g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&failure);
        if (value)
            g_object_unref(value);
        if (!cancelled)
            (*done)(std::move(answer));
    }

}

void call_in_shell_world(WebKitWebView* view, std::string_view body, Json const& arguments, GCancellable* cancellable,
    std::function<void(Result<std::optional<std::string>>)> done)
{
    GVariantDict parameters;
    g_variant_dict_init(&parameters, nullptr);
    for (auto const& [key, value] : arguments.items())
        g_variant_dict_insert(&parameters, key.c_str(), "s", value.get_ref<std::string const&>().c_str());
    // The body goes with its length, as a string_view need not end in a zero byte.
    webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()),
        g_variant_dict_end(&parameters), SHELL_WORLD, nullptr, cancellable, answer, new Answer(std::move(done)));
}

}

#include "platform/gtk/shell_world.h"

namespace qm {

void call_in_shell_world(WebKitWebView* view, std::string_view body, Json const& arguments, GCancellable* cancellable,
    GAsyncReadyCallback done, gpointer data)
{
    GVariantDict parameters;
    g_variant_dict_init(&parameters, nullptr);
    for (auto const& [key, value] : arguments.items())
        g_variant_dict_insert(&parameters, key.c_str(), "s", value.get_ref<std::string const&>().c_str());
    webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()),
        g_variant_dict_end(&parameters), SHELL_WORLD, nullptr, cancellable, done, data);
}

}

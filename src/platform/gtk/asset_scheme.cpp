/*
 * Answers the main view's requests for the application's own scheme from the embedded assets.
 * Registration hands WebKit a callback and a pointer to the shared source; for each request the
 * callback checks the asking view and the address, looks the path up, and finishes the request
 * with either a response or an error.
 */
#include "platform/gtk/asset_scheme.h"

#include "platform/assets/serve_asset.h"
#include "platform/bridge/page_origin.h"
#include "platform/log/log.h"

#include <string>

namespace qm {

namespace {

    void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, char const* message)
    {
        // The error stays this function's own after the call, so it is freed here.
        GError* failure = g_error_new_literal(G_IO_ERROR, code, message);
        webkit_uri_scheme_request_finish_error(request, failure);
        g_error_free(failure);
    }

    void on_asset_request(WebKitURISchemeRequest* request, gpointer data)
    {
        // Read anew for each request, so a main view set after registration takes effect; while it
        // is null, each request is refused.
        auto const& source = *static_cast<AssetSchemeSource*>(data);
        // Pages in other views (previews of remote sites) must not read the application's files.
        if (!source.main_view || webkit_uri_scheme_request_get_web_view(request) != source.main_view
            || origin_of(webkit_uri_scheme_request_get_uri(request)) != APP_ORIGIN)
            return refuse(request, G_IO_ERROR_PERMISSION_DENIED, "Not available to this page");

        auto served = serve_asset(source.context->assets, source.context->content_security_policy,
            webkit_uri_scheme_request_get_path(request));
        if (!served) {
            log::error("Unable to serve {}: {}", webkit_uri_scheme_request_get_path(request), served.error());
            return refuse(request, G_IO_ERROR_FAILED, served.error().c_str());
        }

        // Taken before the body is moved from on the next line.
        auto size = static_cast<gint64>(served->body.size());
        // The stream may be read after this handler returns, so the text moves to the heap and is
        // deleted by the free function when the last reference to the bytes goes.
        auto* body = new std::string(std::move(served->body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_response_set_content_type(response, served->mime_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // The engine takes the type from the response itself; a page's fetch reads it from the headers.
        soup_message_headers_append(headers, "Content-Type", served->mime_type.c_str());
        if (served->content_security_policy)
            soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
        // NB: the response takes ownership of the headers.
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        // The request keeps the response, the response the stream, and the stream the bytes; these
        // calls drop only the local references.
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

}

void register_asset_scheme(WebKitWebContext* web_context, AssetSchemeSource* source)
{
    // A string_view promises no terminating null, which the C calls below need.
    std::string scheme(APP_SCHEME);
    // No destroy function is given: the source stays the caller's, and WebKit keeps its bare
    // address for later requests.
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_asset_request, source, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}

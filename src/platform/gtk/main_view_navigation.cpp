#include "platform/gtk/main_view_navigation.h"

#include "common/json.h"
#include "platform/bridge/page_origin.h"
#include "platform/gtk/shell_world.h"
#include "platform/log/log.h"
#include "platform/os/url.h"
#include "product/product_config.h"

#include <memory>
#include <string>

namespace qm {

namespace {

    // The engine does not tell which frame a navigation is for, but the document knows where it sends its frames.
    constexpr std::string_view FRAME_NAVIGATION_SCRIPT = R"(
        const withoutFragment = (address) => address.split("#")[0];
        return [...document.querySelectorAll("iframe, frame")].some(
            (frame) => frame.src !== "" && withoutFragment(frame.src) === withoutFragment(url));)";

    // The page's own road to the runtime's external open: the runtime serves the application's origin only.
    constexpr std::string_view EXTERNAL_OPEN_SCRIPT = R"(
        const tokenAnswer = await fetch(`${runtime}/runtime/request-token`);
        if (!tokenAnswer.ok) throw new Error(`the runtime gave no token (status ${tokenAnswer.status})`);
        const { token } = await tokenAnswer.json();
        const opened = await fetch(`${runtime}/external/open`, {
            method: "POST",
            headers: { "Content-Type": "application/json", [tokenHeader]: token },
            body: JSON.stringify({ url }),
        });
        if (!opened.ok) throw new Error(`the runtime answered status ${opened.status}`);)";

    /// Documents that frames make by themselves, without a request.
    bool is_frame_internal(std::string_view uri)
    {
        return uri.starts_with("about:") || uri.starts_with("data:") || uri.starts_with("blob:");
    }

    bool is_web_address(std::string_view uri)
    {
        auto parsed = parse_absolute_url(uri);
        return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
    }

    std::string requested_uri(WebKitPolicyDecision* decision)
    {
        WebKitNavigationAction* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        return uri ? uri : "";
    }

    /// The runtime's address and the header its writes need, as the page's own client has them.
    Json runtime_access()
    {
        static Json const access = [] {
            auto config = Json::parse(EMBEDDED_PRODUCT_CONFIG, nullptr, false);
            auto header = config.is_object() ? config.value(Json::json_pointer("/runtime/writeTokenHeader"), "") : "";
            return Json { { "runtime", "http://127.0.0.1:" + std::to_string(PRODUCT_CONFIG->ports.installedRuntime) },
                { "tokenHeader", header } };
        }();
        return access;
    }

    void open_externally(WebKitWebView* view, std::string const& url)
    {
        auto arguments = runtime_access();
        arguments["url"] = url;
        call_in_shell_world(
            view, EXTERNAL_OPEN_SCRIPT, arguments, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::string> url(static_cast<std::string*>(data));
                GError* failure = nullptr;
                JSCValue* value
                    = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
                if (value)
                    g_object_unref(value);
                if (failure) {
                    log::error("Unable to open {} in the browser: {}", *url, failure->message);
                    g_error_free(failure);
                }
            },
            new std::string(url));
    }

    /// Keeps the page where it is; a web address is opened in the browser instead.
    void refuse(WebKitWebView* view, WebKitPolicyDecision* decision)
    {
        webkit_policy_decision_ignore(decision);
        auto uri = requested_uri(decision);
        log::warn("Refused to leave the application's page for {}", uri);
        if (is_web_address(uri))
            open_externally(view, uri);
    }

    void on_frame_answer(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* decision = static_cast<WebKitPolicyDecision*>(data);
        GError* failure = nullptr;
        JSCValue* value
            = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        bool for_a_frame = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value)
            g_object_unref(value);
        g_clear_error(&failure);
        if (for_a_frame)
            webkit_policy_decision_use(decision);
        else
            refuse(WEBKIT_WEB_VIEW(source), decision);
        g_object_unref(decision);
    }

}

gboolean decide_main_view_policy(
    WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto uri = requested_uri(decision);
    if (origin_of(uri) == APP_ORIGIN)
        return FALSE;
    // Local files never show here, in the page or a frame: a file dropped on the view would replace the page.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri.starts_with("file:")) {
        refuse(view, decision);
        return TRUE;
    }
    // The load-changed guard keeps the top frame from these; they send nothing.
    if (is_frame_internal(uri))
        return FALSE;
    // The decision waits for the document's answer; nothing is requested meanwhile.
    call_in_shell_world(
        view, FRAME_NAVIGATION_SCRIPT, Json { { "url", uri } }, nullptr, on_frame_answer, g_object_ref(decision));
    return TRUE;
}

}

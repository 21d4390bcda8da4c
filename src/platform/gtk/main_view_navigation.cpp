#include "platform/gtk/main_view_navigation.h"

#include "common/json.h"
#include "platform/bridge/page_origin.h"
#include "platform/gtk/shell_world.h"
#include "platform/log/log.h"
#include "platform/main_view_policy.h"
#include "product/product_config.h"

#include <memory>
#include <string>

namespace qm {

namespace {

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

    // The engine's policy error for a load its content rules blocked; the API names no constant for it.
    constexpr int BLOCKED_BY_CONTENT_RULES = 104;

    constexpr char RULES_NAME[] = "main-view";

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

    /// The page stays where it is; a web address opens in the browser instead.
    void keep_page(WebKitWebView* view, std::string const& uri)
    {
        log::warn("Refused to leave the application's page for {}", uri);
        if (opens_in_browser(uri))
            open_externally(view, uri);
    }

}

MainViewNavigationGuard::MainViewNavigationGuard(
    WebKitUserContentManager* content_manager, std::filesystem::path const& rules_dir)
    : m_content_manager(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content_manager)))
    , m_compiling(g_cancellable_new())
{
    if (rules_dir.empty()) {
        rules_settled(nullptr, "no folder to keep them in");
        return;
    }
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(rules_dir.c_str());
    auto rules = main_view_content_rules();
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    webkit_user_content_filter_store_save(
        store, RULES_NAME, source, m_compiling,
        [](GObject* store, GAsyncResult* result, gpointer data) {
            GError* failure = nullptr;
            WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &failure);
            if (!g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                static_cast<MainViewNavigationGuard*>(data)->rules_settled(filter, failure ? failure->message : "");
            if (filter)
                webkit_user_content_filter_unref(filter);
            g_clear_error(&failure);
        },
        this);
    g_bytes_unref(source);
    g_object_unref(store);
}

MainViewNavigationGuard::~MainViewNavigationGuard()
{
    g_cancellable_cancel(m_compiling);
    g_object_unref(m_compiling);
    for (auto* decision : m_held) {
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    }
    g_object_unref(m_content_manager);
}

void MainViewNavigationGuard::attach(WebKitWebView* view)
{
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
}

void MainViewNavigationGuard::rules_settled(WebKitUserContentFilter* filter, char const* failure)
{
    if (filter) {
        webkit_user_content_manager_add_filter(m_content_manager, filter);
        m_rules = Rules::InPlace;
    } else {
        log::error("The main view's content rules are missing ({}); its frames load only the application's own "
                   "documents",
            failure);
        m_rules = Rules::Missing;
    }
    for (auto* decision : std::exchange(m_held, {})) {
        if (filter)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    }
}

gboolean MainViewNavigationGuard::on_decide_policy(
    WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto& guard = *static_cast<MainViewNavigationGuard*>(data);
    auto uri = requested_uri(decision);
    auto target = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationTarget::NewWindow
                                                                        : NavigationTarget::ThisView;
    switch (decide_main_view_navigation(uri, target)) {
    case MainViewNavigation::Load:
        return FALSE;
    case MainViewNavigation::LoadInFrameOnly:
        switch (guard.m_rules) {
        case Rules::InPlace:
            return FALSE;
        case Rules::Pending:
            // Nothing is requested while the decision waits.
            guard.m_held.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
            return TRUE;
        case Rules::Missing:
            log::warn("Refused to load {} without the main view's content rules", uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        break;
    case MainViewNavigation::Refuse:
        break;
    }
    webkit_policy_decision_ignore(decision);
    keep_page(view, uri);
    return TRUE;
}

gboolean MainViewNavigationGuard::on_load_failed(
    WebKitWebView* view, WebKitLoadEvent, char* failing_uri, GError* failure, gpointer)
{
    std::string uri = failing_uri ? failing_uri : "";
    if (origin_of(uri) == APP_ORIGIN)
        return FALSE;
    // The top frame was sent to an address the content rules keep it from: the request never went out.
    if (g_error_matches(failure, WEBKIT_POLICY_ERROR, BLOCKED_BY_CONTENT_RULES))
        keep_page(view, uri);
    // No error page: it would stand in the application's place under the failed address.
    return TRUE;
}

}

/*
 * Filters the main view's navigations by asking the shell about each requested address. Loads
 * permitted only inside frames also depend on content rules, which the constructor starts
 * compiling in the background. Until rules_settled() runs, such decisions are held unanswered; it
 * then installs the rules and releases them, or refuses them when there are no rules. Failed loads
 * are reported to the shell, which decides whether the engine's error page appears.
 */
#include "platform/gtk/main_view_navigation.h"

#include "platform/log/log.h"

#include <string>
#include <utility>

namespace qm {

namespace {

    // The engine's policy error for a load its content rules blocked; the API names no constant for it.
    constexpr int BLOCKED_BY_CONTENT_RULES = 104;

    constexpr char RULES_NAME[] = "main-view";

    // Valid only for navigation and new-window decisions; a response decision has another type, so
    // on_decide_policy() sorts those out before calling this.
    std::string requested_uri(WebKitPolicyDecision* decision)
    {
        WebKitNavigationAction* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        return uri ? uri : "";
    }

}

MainViewNavigationGuard::MainViewNavigationGuard(
    Shell& shell, WebKitUserContentManager* content_manager, std::filesystem::path const& rules_dir)
    : m_shell(shell)
    , m_content_manager(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content_manager)))
    , m_compiling(g_cancellable_new())
{
    if (rules_dir.empty()) {
        rules_settled(nullptr, "no folder to keep them in");
        return;
    }
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(rules_dir.c_str());
    auto rules = m_shell.main_view_content_rules();
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    // Finishes later on the main loop with a bare pointer to the guard, which is why the
    // destructor cancels it.
    webkit_user_content_filter_store_save(
        store, RULES_NAME, source, m_compiling,
        [](GObject* store, GAsyncResult* result, gpointer data) {
            GError* failure = nullptr;
            WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &failure);
            // Cancellation comes from the destructor, so the guard may be gone and must not be
            // touched. On success failure is null, which does not match, and the filter is passed
            // on.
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
    // Held decisions still need an answer and carry a reference taken in on_decide_policy(), so
    // they are refused and released.
    for (auto* decision : m_held) {
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    }
    g_object_unref(m_content_manager);
}

// The handlers get a bare pointer to the guard, so it must exist for as long as the view can emit
// these signals.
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
    // The state is updated before this, so new decisions are no longer held. Emptying the member
    // first also keeps the loop valid should answering a decision lead back into the guard.
    for (auto* decision : std::exchange(m_held, {})) {
        if (filter)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    }
}

gboolean MainViewNavigationGuard::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    // FALSE leaves responses to WebKit's default handling; the address was already judged when the
    // navigation was requested.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto& guard = *static_cast<MainViewNavigationGuard*>(data);
    auto uri = requested_uri(decision);
    auto target = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationTarget::NewWindow
                                                                        : NavigationTarget::ThisView;
    switch (guard.m_shell.main_view_navigation_requested(uri, target)) {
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
    return TRUE;
}

gboolean MainViewNavigationGuard::on_load_failed(
    WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError* failure, gpointer data)
{
    auto& guard = *static_cast<MainViewNavigationGuard*>(data);
    // Tells the shell whether the content rules stopped the load or it failed for another reason,
    // such as a network error.
    bool blocked = g_error_matches(failure, WEBKIT_POLICY_ERROR, BLOCKED_BY_CONTENT_RULES);
    // TRUE keeps the engine's error page away.
    return !guard.m_shell.main_view_navigation_failed(failing_uri ? failing_uri : "", blocked);
}

}

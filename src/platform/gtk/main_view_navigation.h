#pragma once

#include <filesystem>
#include <vector>
#include <webkit2/webkit2.h>

namespace qm {

/// Keeps the main view on the application's page (main thread, as long as the view): a navigation or a new window
/// of its top frame off the application's origin is refused before any request is sent, and an http or https
/// address goes to the runtime's external open instead. The page's own frames load what its policy allows; the
/// engine's content rules keep those addresses out of the top frame.
class MainViewNavigationGuard {
public:
    /// Compiles the content rules into `rules_dir` (the web view's cache) and adds them to `content_manager`.
    /// Until they are in place, navigations that only the rules keep out of the top frame wait; without them,
    /// such navigations are refused.
    MainViewNavigationGuard(WebKitUserContentManager* content_manager, std::filesystem::path const& rules_dir);
    ~MainViewNavigationGuard();
    MainViewNavigationGuard(MainViewNavigationGuard const&) = delete;
    MainViewNavigationGuard& operator=(MainViewNavigationGuard const&) = delete;

    /// Guards `view`, whose content manager is the one given above.
    void attach(WebKitWebView* view);

private:
    enum class Rules { Pending, InPlace, Missing };

    void rules_settled(WebKitUserContentFilter* filter, char const* failure);

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError*, gpointer);

    WebKitUserContentManager* m_content_manager;
    Rules m_rules { Rules::Pending };
    std::vector<WebKitPolicyDecision*> m_held;
    GCancellable* m_compiling;
};

}

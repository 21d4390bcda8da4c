#pragma once

#include "platform/shell.h"

#include <filesystem>
#include <vector>
#include <webkit2/webkit2.h>

namespace qm {

/// Holds the main view to `shell`'s page policy (main thread, as long as the view): each navigation and new window
/// is decided before any request is sent and a refused one is stopped; an address that only the policy's content
/// rules keep out of the top frame loads in the page's frames once the rules are in the engine.
class MainViewNavigationGuard {
public:
    /// Compiles the policy's content rules into `rules_dir` (the web view's cache) and adds them to
    /// `content_manager`. Until they are in place, navigations that only the rules keep out of the top frame wait;
    /// without them, such navigations are refused.
    MainViewNavigationGuard(
        Shell& shell, WebKitUserContentManager* content_manager, std::filesystem::path const& rules_dir);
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

    Shell& m_shell;
    WebKitUserContentManager* m_content_manager;
    Rules m_rules { Rules::Pending };
    std::vector<WebKitPolicyDecision*> m_held;
    GCancellable* m_compiling;
};

}

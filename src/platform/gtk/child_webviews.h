#pragma once

#include "common/result.h"
#include "platform/child_webview.h"
#include "platform/main_page_policy.h"
#include "platform/webview_handle.h"

#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace qm {

/// Has the views of `settings` composite as `compositing` says. Before the views load.
void apply_compositing(WebKitSettings* settings, WebviewCompositing compositing);

/// The child web views of the main window: overlay children drawn above the
/// window's own view, each placed at its own logical rectangle. They share the
/// window's web context (and so its persistent storage) but have a content
/// manager of their own, without the page bridge. Everything runs on the main
/// thread except list(), which reads a mirror kept under a lock.
class ChildWebviews {
public:
    /// `mock_capture_devices`: the views see the engine's made-up camera and microphone (tests only).
    explicit ChildWebviews(WebKitWebContext*, bool mock_capture_devices = false);
    ~ChildWebviews();
    ChildWebviews(ChildWebviews const&) = delete;
    ChildWebviews& operator=(ChildWebviews const&) = delete;

    /// Takes the overlay of the window labelled `window_label` as the views' parent; the views composite as the
    /// window's own view does.
    void attach(std::string window_label, GtkOverlay*, WebviewCompositing);
    /// The window is being destroyed; its views go with it.
    void detach();

    /// The child views of the window labelled `window_label`; nothing when there is no such window. Any thread.
    std::optional<std::vector<WebviewHandle>> list(std::string_view window_label) const;

    Result<WebviewHandle> create(std::string_view window_label, ChildWebviewSpec, LogicalRect bounds);
    // A view that is gone ignores these.
    void set_bounds(WebviewHandle const&, LogicalRect);
    void set_zoom(WebviewHandle const&, double factor);
    void navigate(WebviewHandle const&, std::string const& url);
    void reload(WebviewHandle const&);
    void close(WebviewHandle const&);

private:
    struct Child {
        ChildWebviews* owner;
        WebviewHandle handle;
        ChildWebviewSpec spec;
        WebKitWebView* view;
        LogicalRect bounds;
    };

    Child* find(WebviewHandle const&);
    void forget(Child*);

    static gboolean on_get_child_position(GtkOverlay*, GtkWidget*, GdkRectangle*, gpointer);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
    static void on_title_changed(WebKitWebView*, GParamSpec*, gpointer);
    static void on_destroy(GtkWidget*, gpointer);

    WebKitWebContext* m_web_context;
    bool m_mock_capture_devices;
    GtkOverlay* m_overlay {};
    WebviewCompositing m_compositing { WebviewCompositing::EngineDefault };
    std::map<std::uint64_t, std::unique_ptr<Child>> m_children;
    std::uint64_t m_next_id { 1 };

    mutable std::mutex m_mirror_mutex;
    std::optional<std::string> m_window_label;
    std::vector<WebviewHandle> m_mirror;
};

}

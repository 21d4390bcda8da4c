/*
 * Creates, places and drives web views laid over the main window's own view. Each view has a
 * heap-allocated record that its signal handlers receive as their data; the handlers pass
 * navigation, load, title and new-window events to the callbacks in the view's spec. Placement is
 * pulled, not pushed: new bounds are stored and GTK asks for them at the next layout. A view's
 * record ends with its "destroy" signal, whether it was closed here or went with the window. A
 * locked list of handles mirrors the records for other threads, and attach() must come before
 * create().
 */
#include "platform/gtk/child_webviews.h"

#include "platform/gtk/tooltips.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

    std::string request_uri(WebKitNavigationAction* action)
    {
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        return uri ? uri : "";
    }

    // NB: WebKitGTK asks one navigation decision for every frame and does not say
    // which frame it is for. These documents are what pages build their inner
    // frames from; they reach no file and no other program, so they pass here, and
    // the top frame's load handler turns them back there.
    bool is_frame_internal_document(std::string_view uri)
    {
        return uri == "about:blank" || uri == "about:srcdoc" || uri.starts_with("data:") || uri.starts_with("blob:");
    }

    // Rounds to the nearest integer, halves away from zero: 10.5 gives 11 and -10.5 gives -11.
    int to_logical_pixels(double value) { return static_cast<int>(std::lround(value)); }

}

void apply_compositing(WebKitSettings* settings, WebviewCompositing compositing)
{
    // For other values the settings keep the engine's own policy.
    if (compositing == WebviewCompositing::Unaccelerated)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

ChildWebviews::ChildWebviews(WebKitWebContext* web_context, bool mock_capture_devices)
    : m_web_context(web_context)
    , m_mock_capture_devices(mock_capture_devices)
{
}

// The handlers hold raw pointers to this object and to the records, which are freed with the map
// right after this body.
ChildWebviews::~ChildWebviews()
{
    // Views that outlive this (the loop ended with the window open) must not call into it.
    for (auto& [id, child] : m_children)
        g_signal_handlers_disconnect_by_data(child->view, child.get());
    if (m_overlay)
        g_signal_handlers_disconnect_by_data(m_overlay, this);
}

void ChildWebviews::attach(std::string window_label, GtkOverlay* overlay, WebviewCompositing compositing)
{
    m_overlay = overlay;
    m_compositing = compositing;
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_get_child_position), this);
    // The label is read by list() on other threads, hence the lock; the overlay and compositing
    // above are used on the main thread only.
    std::lock_guard lock(m_mirror_mutex);
    m_window_label = std::move(window_label);
}

void ChildWebviews::detach()
{
    // From here on create() refuses and list() finds no window. The records are not cleared here:
    // each goes when its view is destroyed.
    m_overlay = nullptr;
    std::lock_guard lock(m_mirror_mutex);
    m_window_label.reset();
}

std::optional<std::vector<WebviewHandle>> ChildWebviews::list(std::string_view window_label) const
{
    std::lock_guard lock(m_mirror_mutex);
    // An unset label equals no name, so the answer is also nothing before attach() and after
    // detach(). A known window without child views gives an empty list instead.
    if (m_window_label != window_label)
        return std::nullopt;
    return m_mirror;
}

Result<WebviewHandle> ChildWebviews::create(std::string_view window_label, ChildWebviewSpec spec, LogicalRect bounds)
{
    // list() takes the mirror's mutex itself, so it must not be called with that mutex held.
    if (!m_overlay || list(window_label) == std::nullopt)
        return error("Window " + std::string(window_label) + " not found");

    WebKitUserContentManager* content_manager = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(spec.top_frame_script.c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);
    WebKitSettings* settings = webkit_settings_new();
    // Popups are let through the engine's blocker so that every window.open reaches
    // the new-window handler, which refuses it; no window ever opens.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, m_mock_capture_devices);
    apply_compositing(settings, m_compositing);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context,
        "user-content-manager", content_manager, "settings", settings, nullptr));
    // The view holds references of its own by now; these drop the creating ones.
    g_object_unref(content_manager);
    g_object_unref(settings);

    // The label is copied into the handle before the spec is moved into the record on the next
    // line.
    WebviewHandle handle { spec.label, m_next_id++ };
    auto child = std::make_unique<Child>(Child { this, handle, std::move(spec), view, bounds });
    // The map owns the record through a pointer, so this address stays valid for the handlers
    // while other entries come and go.
    Child* data = child.get();
    m_children.emplace(handle.id, std::move(child));
    gtk_widget_set_name(GTK_WIDGET(view), handle.label.c_str());
    // Connected before the first load below, so that the first page also passes the navigation
    // filter and reports its start.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), data);
    g_signal_connect(view, "create", G_CALLBACK(on_create), data);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), data);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), data);
    g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), data);
    let_clicks_through_tooltips(GTK_WIDGET(view));

    // The new view's reference is floating, and the overlay takes it over; destroying the widget
    // is therefore enough to end the view.
    gtk_overlay_add_overlay(m_overlay, GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, data->spec.url.c_str());
    {
        std::lock_guard lock(m_mirror_mutex);
        m_mirror.push_back(handle);
    }
    return handle;
}

ChildWebviews::Child* ChildWebviews::find(WebviewHandle const& handle)
{
    // Only the id counts, not the label. Ids are not reused, so an old handle finds nothing, even
    // when a newer view has the same label.
    auto found = m_children.find(handle.id);
    return found == m_children.end() ? nullptr : found->second.get();
}

void ChildWebviews::set_bounds(WebviewHandle const& handle, LogicalRect bounds)
{
    if (auto* child = find(handle)) {
        child->bounds = bounds;
        // Makes the overlay lay out again, which calls on_get_child_position() and picks up the
        // stored bounds.
        gtk_widget_queue_resize(GTK_WIDGET(child->view));
    }
}

void ChildWebviews::set_zoom(WebviewHandle const& handle, double factor)
{
    if (auto* child = find(handle))
        webkit_web_view_set_zoom_level(child->view, factor);
}

void ChildWebviews::navigate(WebviewHandle const& handle, std::string const& url)
{
    if (auto* child = find(handle))
        webkit_web_view_load_uri(child->view, url.c_str());
}

void ChildWebviews::reload(WebviewHandle const& handle)
{
    if (auto* child = find(handle))
        webkit_web_view_reload(child->view);
}

void ChildWebviews::close(WebviewHandle const& handle)
{
    // The view's "destroy" handler forgets it.
    if (auto* child = find(handle))
        gtk_widget_destroy(GTK_WIDGET(child->view));
}

void ChildWebviews::forget(Child* child)
{
    // The view may still emit signals while it is being torn down, and the record they would
    // receive is about to be freed.
    g_signal_handlers_disconnect_by_data(child->view, child);
    {
        std::lock_guard lock(m_mirror_mutex);
        std::erase_if(m_mirror, [&](WebviewHandle const& handle) { return handle.id == child->handle.id; });
    }
    // Comes last: it frees the record, with the spec's callbacks, and the pointer passed in is
    // dangling afterwards.
    m_children.erase(child->handle.id);
}

gboolean ChildWebviews::on_get_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data)
{
    auto& self = *static_cast<ChildWebviews*>(data);
    auto found = std::find_if(self.m_children.begin(), self.m_children.end(),
        [&](auto const& entry) { return GTK_WIDGET(entry.second->view) == widget; });
    // Not one of these views: FALSE leaves the placement to the overlay's own rules.
    if (found == self.m_children.end())
        return FALSE;
    // GTK wants the size request asked before every allocation.
    gtk_widget_get_preferred_size(widget, nullptr, nullptr);
    LogicalRect const& bounds = found->second->bounds;
    allocation->x = to_logical_pixels(bounds.x);
    allocation->y = to_logical_pixels(bounds.y);
    // At least one pixel each way: a width of 0.4 rounds to 0 and becomes 1, and a negative one
    // becomes 1 too.
    allocation->width = std::max(1, to_logical_pixels(bounds.width));
    allocation->height = std::max(1, to_logical_pixels(bounds.height));
    return TRUE;
}

gboolean ChildWebviews::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& child = *static_cast<Child*>(data);
    // The handler sees the address first, then the request is dropped. TRUE tells WebKit that the
    // decision has been made here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        auto* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        child.spec.on_new_window(request_uri(action));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Decisions about responses are left to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto uri = request_uri(action);
    // Frame-internal documents pass without asking the callback, because the question may concern
    // an inner frame; on_load_changed() asks it once such a document shows up as the view's own
    // page.
    if (is_frame_internal_document(uri) || child.spec.allow_navigation(uri))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* ChildWebviews::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    // Reached by window.open calls; returning null gives the engine no view to open the page in.
    static_cast<Child*>(data)->spec.on_new_window(request_uri(action));
    return nullptr;
}

void ChildWebviews::on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data)
{
    // The filter is asked again at each load event, with the address the view has now, so the
    // callback must cope with repeated questions about one page.
    auto& child = *static_cast<Child*>(data);
    char const* uri = webkit_web_view_get_uri(view);
    std::string const page = uri ? uri : "";
    // The engine reports loads of the top frame only: a frame-internal document the navigation filter let through
    // has reached the top frame here. An empty document commits even when stopped; then the view goes back to the
    // page it replaced.
    if (!child.spec.allow_navigation(page)) {
        // Take a blob: page in the top frame that the filter refuses. At the start its load is
        // stopped; if it commits anyway, the view goes back, and that load comes through here as
        // well. With no page to go back to, a committed load is only stopped, and a finished one
        // needs nothing more.
        if (load_event == WEBKIT_LOAD_COMMITTED && webkit_web_view_can_go_back(view))
            webkit_web_view_go_back(view);
        else if (load_event != WEBKIT_LOAD_FINISHED)
            webkit_web_view_stop_loading(view);
        return;
    }
    // Redirects and commits are not passed on; the callback knows only the start and the finish.
    if (load_event != WEBKIT_LOAD_STARTED && load_event != WEBKIT_LOAD_FINISHED)
        return;
    child.spec.on_page_load(load_event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished, page);
}

void ChildWebviews::on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data)
{
    auto& child = *static_cast<Child*>(data);
    // A document being turned back names nothing.
    char const* uri = webkit_web_view_get_uri(view);
    if (!child.spec.allow_navigation(uri ? uri : ""))
        return;
    char const* title = webkit_web_view_get_title(view);
    // A missing title is reported as the empty one.
    child.spec.on_title_changed(title ? title : "");
}

void ChildWebviews::on_destroy(GtkWidget*, gpointer data)
{
    auto* child = static_cast<Child*>(data);
    // Runs for close() and for the window's own destruction alike; the record is gone when this
    // returns.
    child->owner->forget(child);
}

}

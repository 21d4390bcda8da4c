#include "platform/shell.h"

#include "platform/log/log.h"

namespace qm {

Shell::Shell()
    : m_workers(WorkerPool::default_thread_count(), [](std::string_view what) {
        log::error("A background task failed: {}", what);
    })
{
}

void Shell::add_plugin(Plugin plugin)
{
    m_plugins.push_back(std::move(plugin));
}

void Shell::set_invoke_handler(InvokeHandler handler)
{
    m_invoke_handler = std::move(handler);
}

void Shell::set_setup_hook(SetupHook hook)
{
    m_setup_hook = std::move(hook);
}

Result<void> Shell::set_up_plugins()
{
    for (auto& plugin : m_plugins) {
        if (plugin.setup)
            QM_TRY(plugin.setup(*this));
    }
    return {};
}

Result<void> Shell::run_setup_hook()
{
    if (!m_setup_hook)
        return {};
    return m_setup_hook();
}

Result<void> Shell::emit(EventTarget target, std::string event, Json payload)
{
    bool posted = m_main_queue.post([this, target = std::move(target), event = std::move(event), payload = std::move(payload)] {
        deliver_event_impl(target, event, payload);
    });
    if (!posted)
        return error(std::string(MainQueue::LOOP_ENDED));
    return {};
}

Result<void> Shell::admit_webview_request(WebviewOperation, std::string_view)
{
    return {};
}

Result<WebviewHandle> Shell::create_child_webview(std::string_view window_label, ChildWebviewSpec spec, LogicalRect bounds)
{
    QM_TRY(admit_webview_request(WebviewOperation::Create, spec.label));
    auto created = m_main_queue.call([this, window_label = std::string(window_label), spec = std::move(spec), bounds]() mutable {
        return create_child_webview_impl(window_label, std::move(spec), bounds);
    });
    if (!created)
        return error(created.error());
    return *created;
}

Result<void> Shell::post_webview_operation(WebviewOperation operation, WebviewHandle const& view, std::function<void()> work)
{
    QM_TRY(admit_webview_request(operation, view.label));
    if (!m_main_queue.post(std::move(work)))
        return error(std::string(MainQueue::LOOP_ENDED));
    return {};
}

Result<void> Shell::set_webview_bounds(WebviewHandle const& view, LogicalRect bounds)
{
    return post_webview_operation(WebviewOperation::SetBounds, view, [this, view, bounds] { set_webview_bounds_impl(view, bounds); });
}

Result<void> Shell::set_webview_zoom(WebviewHandle const& view, double factor)
{
    return post_webview_operation(WebviewOperation::SetZoom, view, [this, view, factor] { set_webview_zoom_impl(view, factor); });
}

Result<void> Shell::navigate_webview(WebviewHandle const& view, std::string url)
{
    return post_webview_operation(WebviewOperation::Navigate, view, [this, view, url = std::move(url)] { navigate_webview_impl(view, url); });
}

Result<void> Shell::reload_webview(WebviewHandle const& view)
{
    return post_webview_operation(WebviewOperation::Reload, view, [this, view] { reload_webview_impl(view); });
}

Result<void> Shell::close_webview(WebviewHandle const& view)
{
    return post_webview_operation(WebviewOperation::Close, view, [this, view] { close_webview_impl(view); });
}

}

/*
 * Carries the part of the shell that does not depend on the toolkit, and hands the rest to methods
 * ending in _impl. Questions about the main page go to its policy, and invocations from the page
 * are checked and then routed to a plugin or the application's handler. Events and webview
 * operations may be admitted or refused first, then travel through the main queue, which refuses
 * them once the loop has ended. A run goes from build() through begin_run() and an exit request
 * that its handler may hold, to finish_run().
 */
#include "platform/shell.h"

#include "platform/bridge/core_plugins.h"
#include "platform/bridge/page_origin.h"
#include "platform/log/log.h"

#include <fmt/format.h>

namespace qm {

Shell::Shell()
    : m_workers(WorkerPool::default_thread_count(),
        [](std::string_view what) { log::error("A background task failed: {}", what); })
{
}

void Shell::add_plugin(Plugin plugin) { m_plugins.push_back(std::move(plugin)); }

void Shell::set_invoke_handler(InvokeHandler handler) { m_invoke_handler = std::move(handler); }

void Shell::set_setup_hook(SetupHook hook) { m_setup_hook = std::move(hook); }

// The main view and window methods below call straight through this policy, so it has to be in
// place before the first of them runs.
void Shell::set_main_page_policy(std::unique_ptr<MainPagePolicy> policy) { m_main_page_policy = std::move(policy); }

MainViewNavigation Shell::main_view_navigation_requested(std::string const& uri, NavigationTarget target)
{
    return m_main_page_policy->navigation_requested(uri, target);
}

bool Shell::main_view_navigation_failed(std::string const& uri, bool blocked_by_content_rules)
{
    return m_main_page_policy->navigation_failed(uri, blocked_by_content_rules);
}

std::string_view Shell::main_view_content_rules() const { return m_main_page_policy->content_rules(); }

bool Shell::main_view_may_show(std::string const& uri) { return m_main_page_policy->top_frame_may_show(uri); }

bool Shell::main_view_permission_requested(PermissionRequest request, std::string_view page_uri) const
{
    return m_main_page_policy->grants_permission(request, page_uri);
}

void Shell::main_view_process_ended(std::string_view what) { m_main_page_policy->page_process_ended(what); }

std::string Shell::main_window_background(ToolkitAppearance const& appearance) const
{
    return m_main_page_policy->window_background(appearance);
}

std::optional<WebviewCompositing> Shell::forced_webview_compositing() const
{
    return m_main_page_policy->forced_compositing();
}

WebviewCompositing Shell::webview_compositing_for(DisplayRenderer const& renderer) const
{
    return m_main_page_policy->compositing_for(renderer);
}

void Shell::main_window_close_requested() { m_main_page_policy->close_requested(); }

void Shell::main_view_closed() { m_main_page_policy->page_closed(); }

bool Shell::main_view_unload_question(std::string const& message)
{
    return m_main_page_policy->page_asks_before_unload(message);
}

void Shell::close_question_answered(bool confirmed) { m_main_page_policy->close_question_answered(confirmed); }

void Shell::main_view_language_changed(std::string language)
{
    m_main_page_policy->page_language_changed(std::move(language));
}

PageDialogTexts Shell::page_dialog_texts() const { return m_main_page_policy->dialog_texts(); }

// The context and directories are stored first, so that a plugin's setup can already rely on them.
// The first setup that fails ends the build before build_impl() runs.
Result<void> Shell::build(AppContext context, AppDirectories directories)
{
    m_context = std::move(context);
    m_directories = std::move(directories);
    QM_TRY(set_up_plugins());
    return build_impl();
}

Result<void> Shell::set_up_plugins()
{
    for (auto& plugin : m_plugins) {
        if (plugin.setup)
            QM_TRY(plugin.setup(*this));
    }
    return {};
}

// Having no hook counts as success.
Result<void> Shell::run_setup_hook()
{
    if (!m_setup_hook)
        return {};
    return m_setup_hook();
}

void Shell::begin_run(RunEventHandler handler)
{
    m_on_run_event = std::move(handler);
    m_loop_running = true;
}

void Shell::deliver_run_event(RunEvent& event) { m_on_run_event(event); }

// Asks the run handler whether the program may end. If it prevents the exit, nothing has changed
// and a later request asks again. Otherwise the code is kept for finish_run(), with 0 for a
// request that carries none, such as a closed window.
void Shell::deliver_exit_request(std::optional<int> code)
{
    if (!m_loop_running)
        return;
    auto request = RunEvent::exit_requested(code);
    deliver_run_event(request);
    if (request.exit_prevented())
        return;
    m_exit_code = code.value_or(0);
    // Cleared before the loop is told to end, so that a further request arriving meanwhile is
    // dropped and the handler is not asked again.
    m_loop_running = false;
    end_loop_impl();
}

// The queue closes before the Exit event goes out, so an emit() from that event's handler already
// gets the loop-ended error.
int Shell::finish_run()
{
    m_main_queue.close();
    auto exit = RunEvent::exit();
    deliver_run_event(exit);
    return m_exit_code;
}

void Shell::request_restart()
{
    // Set before the exit is asked for, so that whatever runs during the exit can see it.
    m_restart_requested = true;
    request_exit(0);
}

// Success means that the event was queued, not that a listener got it. Admission comes before the
// post because it needs the target, name and payload, which are then moved into the queued work.
Result<void> Shell::emit(EventTarget target, std::string event, Json payload)
{
    if (m_main_queue.is_closed())
        return error(std::string(MainQueue::LOOP_ENDED));
    QM_TRY(admit_event(target, event, payload));
    bool posted = m_main_queue.post([this, target = std::move(target), event = std::move(event),
                                        payload = std::move(payload)] { deliver_event_impl(target, event, payload); });
    // The queue may have closed since the check at the top, so the post's own answer counts as
    // well.
    if (!posted)
        return error(std::string(MainQueue::LOOP_ENDED));
    return {};
}

// Admits every event; an error from here would go back to the caller of emit() with nothing
// queued.
Result<void> Shell::admit_event(EventTarget const&, std::string_view, Json const&) { return {}; }

Result<void> Shell::admit_webview_request(WebviewOperation, std::string_view) { return {}; }

Result<WebviewHandle> Shell::create_child_webview(
    std::string_view window_label, ChildWebviewSpec spec, LogicalRect bounds)
{
    QM_TRY(admit_webview_request(WebviewOperation::Create, spec.label));
    // Unlike the operations below, this one needs a result, so it uses call() rather than post().
    // Two errors are possible: the outer one when the call itself fails, and the inner one from
    // the creation, which the last line passes on.
    auto created
        = m_main_queue.call([this, window_label = std::string(window_label), spec = std::move(spec), bounds]() mutable {
              return create_child_webview_impl(window_label, std::move(spec), bounds);
          });
    if (!created)
        return error(created.error());
    return *created;
}

// Shared path of the operations below: admission by the view's label, then the queue. The work
// returns nothing, so a caller learns only whether it was queued.
Result<void> Shell::post_webview_operation(
    WebviewOperation operation, WebviewHandle const& view, std::function<void()> work)
{
    QM_TRY(admit_webview_request(operation, view.label));
    if (!m_main_queue.post(std::move(work)))
        return error(std::string(MainQueue::LOOP_ENDED));
    return {};
}

Result<void> Shell::set_webview_bounds(WebviewHandle const& view, LogicalRect bounds)
{
    // The view is captured by copy, as the work may run after the caller's handle is gone; the
    // operations below do the same.
    return post_webview_operation(
        WebviewOperation::SetBounds, view, [this, view, bounds] { set_webview_bounds_impl(view, bounds); });
}

Result<void> Shell::set_webview_zoom(WebviewHandle const& view, double factor)
{
    return post_webview_operation(
        WebviewOperation::SetZoom, view, [this, view, factor] { set_webview_zoom_impl(view, factor); });
}

Result<void> Shell::navigate_webview(WebviewHandle const& view, std::string url)
{
    return post_webview_operation(
        WebviewOperation::Navigate, view, [this, view, url = std::move(url)] { navigate_webview_impl(view, url); });
}

Result<void> Shell::reload_webview(WebviewHandle const& view)
{
    return post_webview_operation(WebviewOperation::Reload, view, [this, view] { reload_webview_impl(view); });
}

Result<void> Shell::close_webview(WebviewHandle const& view)
{
    return post_webview_operation(WebviewOperation::Close, view, [this, view] { close_webview_impl(view); });
}

// An empty target label addresses every window, and any label but the main window's is dropped. An
// event that nobody listens for runs no script.
void Shell::deliver_event_impl(EventTarget const& target, std::string const& event, Json const& payload)
{
    // Every listener lives in the main window's page.
    if (!target.label.empty() && target.label != m_context.main_window.label)
        return;
    auto deliveries = m_event_listeners.deliveries_for(event);
    if (!deliveries.empty())
        evaluate_in_main_view_impl(event_delivery_script(event, payload, deliveries));
}

void Shell::show_open_dialog(OpenDialogRequest request, Responder respond)
{
    // Read before the request is moved away, since it decides the shape of the answer: no path
    // gives null, one path "/a" gives ["/a"] when several were allowed and "/a" when not.
    bool multiple = request.multiple;
    show_open_dialog_impl(std::move(request), [multiple, respond = std::move(respond)](std::vector<std::string> paths) {
        if (paths.empty())
            return respond(Json(nullptr));
        if (multiple)
            return respond(Json(paths));
        respond(Json(paths.front()));
    });
}

void Shell::handle_invocation(InvocationSource const& source, Invocation invocation)
{
    // Both must match: the main window's own view, and the application's origin within it, so
    // another page loaded in that view is refused.
    if (source.webview_label != m_context.main_window.label || source.origin != APP_ORIGIN)
        return invocation.respond(error(fmt::format("Command {} is not allowed", invocation.command)));
    // Taken out first, so the application's handler does not see names with this prefix.
    if (invocation.command.starts_with("plugin:"))
        return route_plugin_command(source, std::move(invocation));
    // A handler that returns true has taken on the answer; false leaves it to the line below.
    if (m_invoke_handler && m_invoke_handler(invocation))
        return;
    invocation.respond(error(fmt::format("Command {} not found", invocation.command)));
}

void Shell::route_plugin_command(InvocationSource const& source, Invocation invocation)
{
    auto name = parse_plugin_command(invocation.command);
    // A malformed name and a refused permission get the same answer. Returning here also ensures
    // that the name holds a value when the lambda below reads it.
    if (auto allowed = check_plugin_permission(m_context.grant, source, invocation.command); !name || !allowed)
        return invocation.respond(error(fmt::format("Command {} is not allowed", invocation.command)));

    // Returns true once the command was found, even if it threw, which stops the search. False for
    // a missing command lets a later plugin of the same name still offer it.
    auto run = [&](Plugin const& plugin) {
        if (plugin.name != name->service)
            return false;
        auto command = plugin.commands.find(name->command);
        if (command == plugin.commands.end())
            return false;
        try {
            // The responder is passed as a copy, so the one in the invocation remains for the
            // catch below.
            command->second(*this, invocation.args, invocation.respond);
        } catch (std::exception const& exception) {
            invocation.respond(error(fmt::format("command {} failed: {}", invocation.command, exception.what())));
        }
        return true;
    };
    // Core plugins are searched first, so they win over an added plugin with the same name and
    // command.
    for (auto const& plugin : core_plugins()) {
        if (run(plugin))
            return;
    }
    for (auto const& plugin : m_plugins) {
        if (run(plugin))
            return;
    }
    // The permission check passed, but no plugin has the command.
    invocation.respond(error(fmt::format("Command {} is not available on this platform", invocation.command)));
}

}

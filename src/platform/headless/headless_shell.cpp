/*
 * Runs the shell without a display: the window and its webviews are records in memory, and
 * requests are kept for a caller to inspect. A thread of its own serves as the main thread;
 * start_main_thread queues the setup hook and the ready event, and the thread then works through
 * the main queue until it closes. Page calls, window closes and exit requests go through that
 * queue. Failures can be injected per event or per webview operation and label. The end of the
 * loop stores the exit code that run waits for.
 */
#include "platform/headless/headless_shell.h"

#include <stdexcept>

namespace qm {

namespace {

    constexpr std::string_view MAIN_WINDOW_LABEL = "main";

}

HeadlessShell::~HeadlessShell()
{
    // The queue has to close first, since the thread ends only when its run_until_closed returns
    // and the join would otherwise keep waiting. A shell that was never started has no thread to
    // join.
    main_queue().close();
    if (m_main_thread.joinable())
        m_main_thread.join();
}

Result<void> HeadlessShell::start(RunEventHandler on_run_event, AppContext context, AppDirectories directories)
{
    QM_TRY(build(std::move(context), std::move(directories)));
    start_main_thread(std::move(on_run_event));
    return {};
}

int HeadlessShell::run(RunEventHandler on_run_event)
{
    start_main_thread(std::move(on_run_event));
    return wait_for_exit();
}

void HeadlessShell::start_main_thread(RunEventHandler on_run_event)
{
    begin_run([this, on_run_event = std::move(on_run_event)](RunEvent& event) {
        delivered_events.push_back(event.kind());
        on_run_event(event);
    });
    // Queued before the thread starts, so that the ready event comes first.
    main_queue().post([this] {
        // A failed setup hook is kept in setup_error, and the ready event is still delivered.
        if (auto setup = run_setup_hook(); !setup)
            setup_error = setup.error();
        auto ready = RunEvent::ready();
        deliver_run_event(ready);
    });
    m_main_thread = std::thread([this] {
        main_queue().bind_to_current_thread();
        main_queue().run_until_closed();
    });
}

void HeadlessShell::close_main_window()
{
    main_queue().post([this] { destroy_main_window(); });
}

void HeadlessShell::destroy_main_window()
{
    // The window counts as closed before the exit request is delivered; the request has no code,
    // unlike that of request_exit.
    remove_main_window();
    deliver_exit_request(std::nullopt);
}

void HeadlessShell::load_main_view(std::string const& url) { main_view_loads.push_back(url); }

void HeadlessShell::call_in_main_view(std::string_view body, Json arguments, PageScriptAnswer done)
{
    // done is stored and not called here; whoever reads the record gives the answer.
    main_view_calls.push_back({ std::string(body), std::move(arguments), std::move(done) });
}

void HeadlessShell::ask_main_view_to_close()
{
    ++page_close_asks;
    if (page_closes_when_asked)
        main_view_closed();
}

void HeadlessShell::remove_main_window()
{
    std::lock_guard lock(m_views_mutex);
    m_main_window_open = false;
    // Closed views stay in the list with their last state; webview and window_webviews skip them,
    // while webviews returns them too.
    for (auto& view : m_views)
        view.closed = true;
}

void HeadlessShell::request_exit(int code)
{
    main_queue().post([this, code] { deliver_exit_request(code); });
}

bool HeadlessShell::wait_interruptibly(std::function<void()> work)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([this, done, work = std::move(work)] {
        work();
        {
            // Set under the mutex so the change cannot fall between the waiter's test and its
            // sleep and be missed.
            std::lock_guard lock(m_wait_mutex);
            *done = true;
        }
        m_wait_changed.notify_all();
    });
    std::unique_lock lock(m_wait_mutex);
    m_wait_changed.wait(lock, [&] { return *done || m_interrupted; });
    // Finished work wins over an interrupt that came at the same time.
    if (!*done) {
        worker.detach();
        return false;
    }
    lock.unlock();
    worker.join();
    return true;
}

void HeadlessShell::interrupt()
{
    {
        std::lock_guard lock(m_wait_mutex);
        m_interrupted = true;
    }
    m_wait_changed.notify_all();
}

void HeadlessShell::end_loop_impl()
{
    int code = finish_run();
    {
        std::lock_guard lock(m_exit_mutex);
        m_exit_code = code;
    }
    m_exited.notify_all();
}

int HeadlessShell::wait_for_exit()
{
    std::unique_lock lock(m_exit_mutex);
    m_exited.wait(lock, [this] { return m_exit_code.has_value(); });
    return *m_exit_code;
}

std::future<Result<Json>> HeadlessShell::invoke_from_page(std::string command, Json args, InvocationSource source)
{
    // Shared between the queued task and the respond callback, which may outlive that task. The
    // promise takes one answer; a second set_value throws std::future_error.
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    main_queue().post([this, command = std::move(command), args = std::move(args), source = std::move(source), answer] {
        handle_invocation(source,
            Invocation { command, args, [answer](Result<Json> result) { answer->set_value(std::move(result)); } });
    });
    return future;
}

Result<void> HeadlessShell::set_window_icon(std::string_view label, std::string_view png)
{
    // The exchange takes the injected failure out, so it hits one call, whatever its label.
    if (auto failure = std::exchange(fail_next_window_icon, std::nullopt))
        return error(*failure);
    {
        std::lock_guard lock(m_views_mutex);
        // An unknown label or a closed window is a success that records nothing.
        if (label != MAIN_WINDOW_LABEL || !m_main_window_open)
            return {};
    }
    window_icons.push_back({ std::string(label), std::string(png) });
    return {};
}

Result<void> HeadlessShell::admit_event(EventTarget const& target, std::string_view event, Json const& payload)
{
    std::lock_guard lock(m_events_mutex);
    // An injected failure is used up by the first matching event, and that event is not recorded.
    if (auto failure = m_emit_failures.find(std::string(event)); failure != m_emit_failures.end()) {
        std::string text = std::move(failure->second);
        m_emit_failures.erase(failure);
        return error(std::move(text));
    }
    m_emitted_events.push_back({ target, std::string(event), payload });
    return {};
}

std::vector<HeadlessShell::EmittedEvent> HeadlessShell::emitted_events() const
{
    std::lock_guard lock(m_events_mutex);
    return m_emitted_events;
}

void HeadlessShell::fail_next_emit(std::string event, std::string text)
{
    std::lock_guard lock(m_events_mutex);
    m_emit_failures[std::move(event)] = std::move(text);
}

void HeadlessShell::evaluate_in_main_view_impl(std::string script) { evaluated_scripts.push_back(std::move(script)); }

void HeadlessShell::show_open_dialog_impl(OpenDialogRequest request, std::function<void(std::vector<std::string>)> done)
{
    dialog_requests.push_back(std::move(request));
    // Answers before returning, on the calling thread, where a real chooser answers later.
    done(next_dialog_paths);
}

std::optional<std::vector<WebviewHandle>> HeadlessShell::window_webviews(std::string_view window_label) const
{
    std::lock_guard lock(m_views_mutex);
    if (window_label != MAIN_WINDOW_LABEL || !m_main_window_open)
        return std::nullopt;
    std::vector<WebviewHandle> handles;
    for (auto const& view : m_views) {
        if (!view.closed)
            handles.push_back(view.handle);
    }
    return handles;
}

std::chrono::steady_clock::time_point HeadlessShell::now() const
{
    // Time here is the counter that advance_clock adds to: steps of 250 ms and 500 ms move it on
    // by 750 ms.
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_clock_ms.load()));
}

void HeadlessShell::advance_clock(std::chrono::milliseconds step) { m_clock_ms += step.count(); }

std::vector<HeadlessShell::Webview> HeadlessShell::webviews() const
{
    std::lock_guard lock(m_views_mutex);
    return m_views;
}

std::optional<HeadlessShell::Webview> HeadlessShell::webview(std::string_view label) const
{
    std::lock_guard lock(m_views_mutex);
    for (auto const& view : m_views) {
        if (view.handle.label == label && !view.closed)
            return view;
    }
    return std::nullopt;
}

void HeadlessShell::refuse_webview_requests(WebviewOperation operation, std::string label, std::string text)
{
    std::lock_guard lock(m_views_mutex);
    // Replaces an earlier failure for the same operation and label, returned or thrown. Unlike an
    // event's failure it is not used up, so it hits each matching request.
    m_injected_failures[{ operation, std::move(label) }] = { std::move(text), false };
}

void HeadlessShell::throw_on_webview_requests(WebviewOperation operation, std::string label, std::string text)
{
    std::lock_guard lock(m_views_mutex);
    m_injected_failures[{ operation, std::move(label) }] = { std::move(text), true };
}

std::vector<HeadlessShell::WebviewRequest> HeadlessShell::webview_requests() const
{
    std::lock_guard lock(m_views_mutex);
    return m_requests;
}

Result<void> HeadlessShell::admit_webview_request(WebviewOperation operation, std::string_view label)
{
    std::lock_guard lock(m_views_mutex);
    // Recorded before the failure is looked up, so refused requests are listed too.
    m_requests.push_back({ operation, std::string(label) });
    auto found = m_injected_failures.find({ operation, std::string(label) });
    if (found == m_injected_failures.end())
        return {};
    if (found->second.thrown)
        throw std::runtime_error(found->second.text);
    return error(found->second.text);
}

Result<WebviewHandle> HeadlessShell::create_child_webview_impl(
    std::string_view window_label, ChildWebviewSpec spec, LogicalRect bounds)
{
    std::lock_guard lock(m_views_mutex);
    if (window_label != MAIN_WINDOW_LABEL || !m_main_window_open)
        return error("The window no longer exists");
    // A view created again under the label of a closed one gets a new id, so the old handle does
    // not reach it.
    WebviewHandle handle { spec.label, m_next_view_id++ };
    // Copied first, because the spec is moved into the record before url is set.
    std::string url = spec.url;
    m_views.push_back({ .handle = handle,
        .window_label = std::string(window_label),
        .spec = std::move(spec),
        .bounds = bounds,
        .url = std::move(url) });
    return handle;
}

// Callers hold m_views_mutex and must finish with the pointer before releasing it, since adding a
// view can move the records. Matching is by id, not label; null means closed or unknown, and the
// operations below then do nothing.
HeadlessShell::Webview* HeadlessShell::find_open_view(WebviewHandle const& handle)
{
    for (auto& view : m_views) {
        if (view.handle.id == handle.id && !view.closed)
            return &view;
    }
    return nullptr;
}

void HeadlessShell::set_webview_bounds_impl(WebviewHandle const& handle, LogicalRect bounds)
{
    std::lock_guard lock(m_views_mutex);
    if (auto* view = find_open_view(handle))
        view->bounds = bounds;
}

void HeadlessShell::set_webview_zoom_impl(WebviewHandle const& handle, double factor)
{
    std::lock_guard lock(m_views_mutex);
    if (auto* view = find_open_view(handle))
        view->zoom = factor;
}

void HeadlessShell::navigate_webview_impl(WebviewHandle const& handle, std::string const& url)
{
    std::lock_guard lock(m_views_mutex);
    if (auto* view = find_open_view(handle))
        view->url = url;
}

void HeadlessShell::reload_webview_impl(WebviewHandle const& handle)
{
    std::lock_guard lock(m_views_mutex);
    if (auto* view = find_open_view(handle))
        ++view->reloads;
}

void HeadlessShell::close_webview_impl(WebviewHandle const& handle)
{
    std::lock_guard lock(m_views_mutex);
    // Only marks the record; a second close finds no open view.
    if (auto* view = find_open_view(handle))
        view->closed = true;
}

}

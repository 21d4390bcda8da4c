#include "platform/headless/headless_shell.h"

namespace qm {

HeadlessShell::~HeadlessShell()
{
    main_queue().close();
    if (m_main_thread.joinable())
        m_main_thread.join();
}

Result<void> HeadlessShell::start(RunEventHandler on_run_event, AppContext context, AppDirectories directories)
{
    QM_TRY(build(std::move(context), std::move(directories)));
    m_on_run_event = std::move(on_run_event);
    start_main_thread();
    return {};
}

int HeadlessShell::run(RunEventHandler on_run_event)
{
    m_on_run_event = std::move(on_run_event);
    start_main_thread();
    return wait_for_exit();
}

void HeadlessShell::start_main_thread()
{
    // Queued before the thread starts, so that the ready event comes first.
    main_queue().post([this] {
        auto ready = RunEvent::ready();
        delivered_events.push_back(ready.kind());
        if (auto setup = run_setup_hook(); !setup)
            setup_error = setup.error();
        m_on_run_event(ready);
    });
    m_main_thread = std::thread([this] {
        main_queue().bind_to_current_thread();
        main_queue().run_until_closed();
    });
}

void HeadlessShell::close_main_window()
{
    main_queue().post([this] { deliver_exit_request(std::nullopt); });
}

void HeadlessShell::request_exit(int code)
{
    main_queue().post([this, code] { deliver_exit_request(code); });
}

void HeadlessShell::deliver_exit_request(std::optional<int> code)
{
    auto request = RunEvent::exit_requested(code);
    delivered_events.push_back(request.kind());
    m_on_run_event(request);
    if (request.exit_prevented())
        return;
    auto exit = RunEvent::exit();
    delivered_events.push_back(exit.kind());
    m_on_run_event(exit);
    main_queue().close();
    {
        std::lock_guard lock(m_exit_mutex);
        m_exit_code = code.value_or(0);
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
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    main_queue().post([this, command = std::move(command), args = std::move(args), source = std::move(source), answer] {
        handle_invocation(source, Invocation { command, args, [answer](Result<Json> result) { answer->set_value(std::move(result)); } });
    });
    return future;
}

Result<void> HeadlessShell::set_window_icon(std::string_view label, std::span<unsigned char const> png)
{
    if (auto failure = std::exchange(fail_next_window_icon, std::nullopt))
        return error(*failure);
    window_icons.emplace_back(std::string(label), std::vector<unsigned char>(png.begin(), png.end()));
    return {};
}

void HeadlessShell::deliver_event_impl(EventTarget const& target, std::string const& event, Json const& payload)
{
    emitted_events.push_back({ target, event, payload });
    Shell::deliver_event_impl(target, event, payload);
}

void HeadlessShell::evaluate_in_main_view_impl(std::string script)
{
    evaluated_scripts.push_back(std::move(script));
}

void HeadlessShell::show_open_dialog_impl(OpenDialogRequest request, std::function<void(std::vector<std::string>)> done)
{
    dialog_requests.push_back(std::move(request));
    done(next_dialog_paths);
}

}

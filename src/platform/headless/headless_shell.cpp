#include "platform/headless/headless_shell.h"

namespace qm {

HeadlessShell::~HeadlessShell()
{
    main_queue().close();
    if (m_main_thread.joinable())
        m_main_thread.join();
}

Result<void> HeadlessShell::start(RunEventHandler on_run_event)
{
    m_on_run_event = std::move(on_run_event);
    QM_TRY(set_up_plugins());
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
    return {};
}

void HeadlessShell::close_main_window()
{
    main_queue().post([this] { deliver_exit_request(std::nullopt); });
}

void HeadlessShell::request_exit(int code)
{
    main_queue().post([this, code] { deliver_exit_request(code); });
}

Result<std::filesystem::path> HeadlessShell::resource_dir() const
{
    if (resource_folder)
        return *resource_folder;
    return Shell::resource_dir();
}

Result<void> HeadlessShell::set_window_icon(std::string_view label, std::string_view png)
{
    if (!windows.contains(label))
        return {};
    if (auto failure = std::exchange(window_icon_failure, std::nullopt))
        return error(*failure);
    window_icons.push_back({ std::string(label), std::string(png) });
    return {};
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

Result<void> HeadlessShell::emit(EventTarget target, std::string_view event, Json payload)
{
    std::lock_guard lock(m_emit_mutex);
    if (m_emit_failure && m_emit_failure->first == event) {
        auto text = std::move(m_emit_failure->second);
        m_emit_failure.reset();
        return error(std::move(text));
    }
    m_emitted_events.push_back({ target, std::string(event), std::move(payload) });
    return {};
}

std::vector<HeadlessShell::EmittedEvent> HeadlessShell::emitted_events() const
{
    std::lock_guard lock(m_emit_mutex);
    return m_emitted_events;
}

void HeadlessShell::fail_next_emit(std::string event, std::string text)
{
    std::lock_guard lock(m_emit_mutex);
    m_emit_failure.emplace(std::move(event), std::move(text));
}

}

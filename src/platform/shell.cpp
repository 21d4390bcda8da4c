#include "platform/shell.h"

#include "platform/log/log.h"
#include "platform/os/paths.h"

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

Result<std::filesystem::path> Shell::resource_dir() const
{
    return executable_directory();
}

Result<void> Shell::run_setup_hook()
{
    if (!m_setup_hook)
        return {};
    return m_setup_hook();
}

}

/*
 * Runs one task on its own thread and lets its owner wait for the end for a limited time.
 */
#include "lib/sidecar/sidecar_output_task.h"

namespace qm {

SidecarOutputTask::~SidecarOutputTask()
{
    wait_for_end(SIDECAR_OUTPUT_GRACE);
    release_thread();
}

void SidecarOutputTask::start(std::function<void()> work)
{
    release_thread();
    // A fresh state per task: an earlier thread that was let go still holds the old one, so its
    // end cannot mark the new task as ended.
    m_state = std::make_shared<State>();
    // Set before the thread exists, so that a wait straight after start() cannot take the task for
    // ended.
    m_state->running = true;
    m_thread = std::thread([state = m_state, work = std::move(work)] {
        work();
        {
            std::lock_guard lock(state->mutex);
            state->running = false;
        }
        state->ended.notify_all();
    });
}

bool SidecarOutputTask::wait_for_end(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->ended.wait_for(lock, limit, [this] { return !m_state->running; });
}

void SidecarOutputTask::release_thread()
{
    if (!m_thread.joinable())
        return;
    bool ended;
    {
        std::lock_guard lock(m_state->mutex);
        ended = !m_state->running;
    }
    // Joining is brief once the work is over. A running thread is detached, because destroying a
    // joinable std::thread terminates the program.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

}

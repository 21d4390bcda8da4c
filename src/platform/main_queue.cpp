/*
 * Hands tasks from any thread to the main thread through one deque guarded by m_mutex. The main
 * thread drains it in one of two ways: run_pending() takes a whole batch once the waker has fired,
 * while run_until_closed() sleeps on m_changed and takes one task at a time. Tasks and the waker
 * run with the mutex released, so they may post again without a deadlock.
 */
#include "platform/main_queue.h"

#include "platform/log/log.h"

namespace qm {

void MainQueue::set_waker(std::function<void()> waker)
{
    std::lock_guard lock(m_mutex);
    m_waker = std::move(waker);
}

void MainQueue::bind_to_current_thread() { m_main_thread = std::this_thread::get_id(); }

bool MainQueue::post(std::function<void()> task)
{
    std::function<void()> waker;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        // One wake covers a batch: of three posts made before run_pending() runs, only the first
        // wakes the loop, and all three are taken together.
        if (m_tasks.empty())
            waker = m_waker;
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_one();
    if (waker)
        waker();
    return true;
}

void MainQueue::run_pending()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_tasks);
    }
    for (auto& task : batch)
        run_task(task);
}

void MainQueue::run_task(std::function<void()>& task)
{
    // An exception let through here would end the loop or lose the rest of the batch. Work queued
    // by call() catches its own and hands it to the caller.
    try {
        task();
    } catch (std::exception const& failure) {
        log::error("A task of the main thread failed: {}", failure.what());
    } catch (...) {
        log::error("A task of the main thread failed: {}", WORK_FAILED);
    }
}

void MainQueue::run_until_closed()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_closed || !m_tasks.empty(); });
            // Tested before the front is taken, because close() has emptied the queue by then.
            if (m_closed)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        run_task(task);
    }
}

void MainQueue::close()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_tasks);
    }
    m_changed.notify_all();
    // Destroying the dropped tasks outside the lock breaks the promises of waiting callers.
}

bool MainQueue::is_closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

}

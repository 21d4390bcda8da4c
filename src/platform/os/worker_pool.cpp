/*
 * Runs queued tasks on a fixed set of threads. spawn() appends to a queue that each thread takes
 * from in work(), sleeping on a condition variable while it is empty. The destructor raises a stop
 * flag, and the threads leave once the queue has drained.
 */
#include "platform/os/worker_pool.h"

#include <algorithm>
#include <exception>

namespace qm {

WorkerPool::WorkerPool(std::size_t thread_count, std::function<void(std::string_view)> on_escaped_exception)
    : m_on_escaped_exception(std::move(on_escaped_exception))
    , m_thread_count(thread_count)
{
}

WorkerPool::~WorkerPool()
{
    {
        // Set under the lock, so that a worker between testing its condition and going to sleep
        // cannot miss the wake-up.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void WorkerPool::spawn(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        // Started with the first task, so that a process that forks before any work
        // (a test's death statement, a helper about to exec) forks with one thread.
        if (m_threads.empty())
            for (std::size_t i = 0; i < m_thread_count; ++i)
                m_threads.emplace_back([this] { work(); });
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_one();
}

// hardware_concurrency() may return 0 when the count is unknown, which gives 4 here; 16 gives 16.
std::size_t WorkerPool::default_thread_count() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Woken with nothing queued means stopping.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // An exception leaving a thread's function would end the whole process.
        try {
            task();
        } catch (std::exception const& exception) {
            if (m_on_escaped_exception)
                m_on_escaped_exception(exception.what());
        } catch (...) {
            if (m_on_escaped_exception)
                m_on_escaped_exception("unknown exception");
        }
    }
}

}

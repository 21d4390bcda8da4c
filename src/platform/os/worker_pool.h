#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace qm {

/// The shell's async runtime: a fixed set of worker threads running detached
/// tasks, several at a time and in no promised order. Nothing cancels a task.
/// The threads start with the first task.
class WorkerPool {
public:
    /// `on_escaped_exception` sees the text of an exception that a task let escape.
    explicit WorkerPool(std::size_t thread_count, std::function<void(std::string_view)> on_escaped_exception = {});
    /// Lets the queued tasks finish, then joins the threads.
    ~WorkerPool();

    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;

    void spawn(std::function<void()> task);

    /// Enough threads that a few tasks blocked on the main thread cannot starve the rest.
    static std::size_t default_thread_count();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    std::function<void(std::string_view)> m_on_escaped_exception;
    bool m_stopping { false };
    std::size_t m_thread_count;
    std::vector<std::thread> m_threads;
};

}

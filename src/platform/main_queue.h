#pragma once

#include "common/result.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace qm {

/// The one FIFO hand-off to the main thread. Any thread may post; the main
/// thread runs the tasks in order. Once closed (the loop has ended) nothing is
/// accepted and queued tasks are dropped, so a caller waiting in call() gets an
/// error instead of waiting for ever.
class MainQueue {
public:
    /// Called (from any thread) when the queue goes from empty to non-empty, so
    /// that the loop can schedule run_pending(). Set before the first post.
    void set_waker(std::function<void()> waker);

    /// Marks the calling thread as the main thread.
    void bind_to_current_thread();
    bool is_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

    /// Queues a task without waiting; false once the queue is closed.
    bool post(std::function<void()> task);

    /// Runs `work` on the main thread and waits for its result. On the main
    /// thread itself it runs at once. Work that throws fails the call with the
    /// exception's text; the loop and the other tasks go on.
    template <typename F> auto call(F work) -> Result<decltype(work())>
    {
        using Value = decltype(work());
        if (is_main_thread()) {
            if constexpr (std::is_void_v<Value>) {
                work();
                return {};
            } else {
                return work();
            }
        }
        auto promise = std::make_shared<std::promise<Value>>();
        auto future = promise->get_future();
        // NB: the task owns the only reference to the promise, so dropping the task breaks it.
        bool posted = post([promise = std::move(promise), work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<Value>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                // The failure belongs to the caller, not to the loop and the tasks queued after this one.
                promise->set_exception(std::current_exception());
            }
        });
        if (!posted)
            return error(std::string(LOOP_ENDED));
        try {
            if constexpr (std::is_void_v<Value>) {
                future.get();
                return {};
            } else {
                return future.get();
            }
        } catch (std::future_error const&) {
            return error(std::string(LOOP_ENDED));
        } catch (std::exception const& failure) {
            return error(std::string(failure.what()));
        } catch (...) {
            return error(std::string(WORK_FAILED));
        }
    }

    /// Runs every queued task, on the main thread. A task that throws is logged
    /// and the rest of the batch still runs.
    void run_pending();

    /// Runs tasks as they come until the queue is closed; for a headless main thread.
    void run_until_closed();

    /// Refuses further tasks and drops the queued ones.
    void close();
    bool is_closed() const;

    static constexpr std::string_view LOOP_ENDED = "The main thread is no longer running";
    static constexpr std::string_view WORK_FAILED = "The work on the main thread failed";

private:
    static void run_task(std::function<void()>& task);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    std::function<void()> m_waker;
    std::thread::id m_main_thread;
    bool m_closed { false };
};

}

/*
 * Runs event streams as jobs on a pool of threads that grows on demand and shrinks when idle.
 * try_run queues a job and starts a thread if none is free, work takes jobs off the queue on each
 * thread, and shut_down waits for them all. One mutex guards the queue, the thread handles and the
 * busy count; it is released while a job runs or a thread is joined.
 */
#include "server/stream_workers.h"

#include "server/log.h"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>

namespace qm {

// The reserve is capped at the limit so that the unsigned m_limit - m_kept_for_own cannot wrap: a
// limit of 4 with 6 kept leaves 0 workers for other streams.
ConnectionServer::StreamWorkers::StreamWorkers(
    std::size_t limit, std::size_t kept_for_own, std::chrono::milliseconds idle)
    : m_limit(limit)
    , m_kept_for_own(std::min(kept_for_own, limit))
    , m_idle(idle)
{
}

ConnectionServer::StreamWorkers::Shortage ConnectionServer::StreamWorkers::try_run(std::function<void()> job, bool own)
{
    std::vector<std::thread> ended;
    auto shortage = Shortage::None;
    {
        std::lock_guard lock(m_mutex);
        ended.swap(m_ended);
        if (m_stopping || m_busy >= (own ? m_limit : m_limit - m_kept_for_own))
            return Shortage::AllBusy;
        // m_busy counts queued jobs as well as running ones, so more threads than that means one
        // is free: 3 threads with 2 busy reuse the third, 2 with 2 busy need another.
        if (m_threads.size() <= m_busy) {
            // NB: this runs on the watcher's thread, where an exception would end the process.
            try {
                auto id = m_next_id;
                // The new thread blocks on m_mutex, held here, so its handle is in the map before
                // work can look for it.
                m_threads.emplace(id, std::thread([this, id] { work(id); }));
                ++m_next_id;
            } catch (std::system_error const& failure) {
                log_line(fmt::format("No thread for another event stream: {}", failure.what()));
                shortage = Shortage::NoThread;
            }
        }
        if (shortage == Shortage::None) {
            ++m_busy;
            m_jobs.push_back(std::move(job));
            m_changed.notify_one();
        }
    }
    join(ended);
    return shortage;
}

// Running jobs are not interrupted, so this blocks until they end by themselves. A repeated call
// finds both containers empty and returns.
void ConnectionServer::StreamWorkers::shut_down()
{
    std::map<std::uint64_t, std::thread> threads;
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    // NB: a worker that retires while this waits moves itself to m_ended; take both until none is left.
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
            ended.swap(m_ended);
        }
        if (threads.empty() && ended.empty())
            return;
        for (auto& [id, thread] : threads)
            ended.push_back(std::move(thread));
        threads.clear();
        join(ended);
        ended.clear();
    }
}

void ConnectionServer::StreamWorkers::join(std::vector<std::thread>& threads)
{
    for (auto& thread : threads) {
        if (thread.joinable())
            thread.join();
    }
}

void ConnectionServer::StreamWorkers::work(std::uint64_t id)
{
    std::unique_lock lock(m_mutex);
    while (true) {
        bool woken = m_changed.wait_for(lock, m_idle, [&] { return !m_jobs.empty() || m_stopping; });
        // An empty queue, not the stop flag, ends the loop, so a job accepted before the shut-down
        // still runs.
        if (m_jobs.empty()) {
            // Idle too long (or stopping): the thread leaves its handle to be joined by the next
            // stream or the shut-down.
            if (!woken && !m_stopping) {
                if (auto self = m_threads.find(id); self != m_threads.end()) {
                    m_ended.push_back(std::move(self->second));
                    m_threads.erase(self);
                }
            }
            return;
        }
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
        --m_busy;
    }
}

}

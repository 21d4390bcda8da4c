#pragma once

#include "server/connection_server.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {

/// Stream workers: threads started as streams need them, up to the limit, and kept for the
/// next stream when theirs ends; one that has no stream for a while ends. Some of them are kept
/// for the streams of the application's own origins.
class ConnectionServer::StreamWorkers {
public:
    StreamWorkers(std::size_t limit, std::size_t kept_for_own, std::chrono::milliseconds idle);
    ~StreamWorkers() { shut_down(); }

    /// Why a stream found no worker: none (it has one), every worker it may take is busy, or the
    /// system gave no thread for another (the user's task limit, say).
    enum class Shortage { None, AllBusy, NoThread };

    /// Runs `job` on a worker; `own` for a stream of the application's own origins, which may take
    /// the workers kept for them. Called on the watcher's thread.
    Shortage try_run(std::function<void()> job, bool own);

    /// Ends every worker once its stream has ended; returns when all are joined.
    void shut_down();

private:
    static void join(std::vector<std::thread>& threads);
    void work(std::uint64_t id);

    std::size_t m_limit;
    std::size_t m_kept_for_own;
    std::chrono::milliseconds m_idle;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    std::map<std::uint64_t, std::thread> m_threads;
    std::vector<std::thread> m_ended;
    std::uint64_t m_next_id {};
    std::size_t m_busy {};
    bool m_stopping {};
};

}

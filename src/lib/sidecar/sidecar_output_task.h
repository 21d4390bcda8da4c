#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qm {

/// The thread that records the sidecar's output. It blocks on the sidecar's
/// pipes for the sidecar's whole life, so it has a thread of its own rather
/// than a worker of the shared pool; the process waits for it, briefly, before
/// it ends, so that the sidecar's last entries reach the log.
class SidecarOutputTask {
public:
    SidecarOutputTask() = default;
    /// Waits for a task that has ended or is about to; lets go of one that still runs.
    ~SidecarOutputTask();
    SidecarOutputTask(SidecarOutputTask const&) = delete;
    SidecarOutputTask& operator=(SidecarOutputTask const&) = delete;

    /// Runs `work` on a new thread. A task started earlier is let go.
    void start(std::function<void()> work);

    /// Waits until the task has ended, at most `limit`; true when it has (or none ever started).
    bool wait_for_end(std::chrono::milliseconds limit);

private:
    // Shared with the thread, which may outlive this object when it is let go.
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool running { false };
    };

    void release_thread();

    std::shared_ptr<State> m_state { std::make_shared<State>() };
    std::thread m_thread;
};

/// How long the process waits for the output task to record the sidecar's end before it ends itself.
inline constexpr std::chrono::milliseconds SIDECAR_OUTPUT_GRACE { 400 };

}

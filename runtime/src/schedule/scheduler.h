#pragma once

#include "common/result.h"
#include "server/api_failure.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qm {

class Store;
class RunManager;
class WorkspaceEventHub;
struct ScheduledTask;

/// Starts the runs of scheduled tasks when they fall due, in each task's time zone, and announces
/// them on the workspace stream. A task that fell due while the runtime was not running starts
/// once at start when it catches up, and is marked missed otherwise.
class Scheduler {
public:
    /// `clock_offset` moves the scheduler's clock away from the system's (tests only).
    Scheduler(Store&, RunManager&, WorkspaceEventHub&, std::chrono::milliseconds clock_offset);
    ~Scheduler();

    void start();
    void shut_down();
    /// Looks for due tasks at once (after a task changed).
    void wake();

    std::chrono::sys_seconds now() const;
    /// Starts a run of the task in its conversation now; answers the run's id. Refused (409), as
    /// a due run is skipped, while a run of the task waits in the conversation's queue.
    Reply<std::string> run_now(std::string const& task_id);

private:
    void loop();
    void start_due_tasks();
    /// Starts the task's run; `advance` moves its next run on (a due run, not a manual one).
    Reply<std::string> fire(ScheduledTask task, bool advance);

    Store& m_store;
    RunManager& m_runs;
    WorkspaceEventHub& m_workspace_events;
    std::chrono::milliseconds m_clock_offset;

    std::mutex m_fire_mutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken {};
    bool m_stopping {};
    std::thread m_thread;
};

/// The next run of a task after `after` as a UTC text; an error when its cron or zone is invalid
/// or it never fires.
Result<std::string> next_run_text(std::string const& cron, std::string const& timezone, std::chrono::sys_seconds after);

}

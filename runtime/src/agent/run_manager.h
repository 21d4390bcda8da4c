#pragma once

#include "agent/permissions.h"
#include "agent/script_run.h"
#include "server/api_failure.h"
#include "store/records.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qm {

class Store;
class RunEventHub;
class WorkspaceEventHub;

/// A user message to turn into a run.
struct MessageSubmission {
    std::string conversation_id;
    std::string content;
    std::vector<std::string> attachment_ids;
    std::vector<std::string> capability_refs;
    std::optional<std::string> agent_mode;
};

/// The most runs started at once, each on a thread of its own: far more than a user follows, and
/// few enough that a flood of messages cannot take every thread the system allows the user.
inline constexpr std::size_t MAX_STARTED_RUNS = 256;

/// Starts, queues, steers and ends the runs. A conversation has at most one started run; later
/// messages queue behind it and start, in order, when it ends. Each started run executes on a
/// thread of its own; while `max_started_runs` run, a message that would start another is refused.
class RunManager {
public:
    /// `data_dir` is the runtime's data folder, where the runs find the installed skills.
    /// `max_started_runs` is `MAX_STARTED_RUNS` but in tests.
    RunManager(Store&, RunEventHub&, WorkspaceEventHub&, DataFolderFence const&, ExecutionBackend,
        std::filesystem::path data_dir, std::size_t max_started_runs = MAX_STARTED_RUNS);
    ~RunManager();

    /// Ends, as interrupted, the runs that an earlier process left active.
    Result<void> interrupt_stale_runs();
    /// Stores the user message with its new run, which starts at once or queues behind the
    /// conversation's active run; answers {message, run, queued}. Refused (503), with nothing
    /// stored, while the most runs are started; when the system gives no thread for the
    /// run, the run is recorded as failed and the answer is 503.
    Reply<Json> submit(MessageSubmission const&);
    /// Stops the run (a queued one at once); answers it in its state after the stop.
    Reply<Run> cancel(std::string const& run_id);
    /// Records the decision on a pending approval and lets its run go on; answers {approval, run}.
    Reply<Json> decide(std::string const& approval_id, std::string const& decision);
    /// Called with each run that ends and its final status, on the run's thread. Add listeners
    /// before the first run starts.
    using RunEndListener = std::function<void(Run const&, std::string const& status)>;
    void add_run_end_listener(RunEndListener);
    /// Called with each run whose answer begins to stream, on the run's thread. Add listeners
    /// before the first run starts.
    using AnswerStartListener = std::function<void(Run const&)>;
    void add_answer_start_listener(AnswerStartListener);
    /// Calls a tool of a local MCP server for a run of a project (see `ScriptRunContext`). Set it
    /// before the first run starts.
    using McpToolCaller = std::function<std::optional<Reply<Json>>(
        Run const&, Project const&, std::string const& server_id, std::string const& tool, Json arguments)>;
    void set_mcp_tool_caller(McpToolCaller);
    /// Interrupts every run and waits for their threads.
    void shut_down();

private:
    /// Starts the run's thread, taking a place among the started runs (one reserved by `submit` when
    /// `reserved`, or the place of the run that ended before it); the error when the system gives no
    /// thread, after the run has been recorded as failed.
    Result<void> start(Run run, bool reserved);
    void execute(Run run, std::shared_ptr<RunControl>);
    /// Records the end of the run and starts the conversation's next queued run.
    void finish(Run const& run, RunOutcome const&);
    /// Records the end of the run; answers the conversation's next queued run, now marked running.
    std::optional<Run> end_and_take_next(Run const& run, RunOutcome const&);
    /// Ends the run if it is still active: stores the end, then sends the terminal event and
    /// closes the run's streams. False when the run had already ended.
    /// Stores the run's end unless it has ended already; then runs `before_announcing` and publishes the end.
    Result<bool> record_end(
        std::string const& run_id, RunOutcome const&, std::function<void()> const& before_announcing = {});
    /// The threads of ended runs, other than the calling one, to be joined. Caller holds m_mutex.
    std::vector<std::thread> take_finished_threads();

    Store& m_store;
    RunEventHub& m_run_events;
    WorkspaceEventHub& m_workspace_events;
    DataFolderFence const& m_data_fence;
    ExecutionBackend m_backend;
    std::filesystem::path m_data_dir;
    std::size_t m_max_started_runs;

    std::mutex m_mutex;
    std::condition_variable m_run_ended;
    std::map<std::string, std::shared_ptr<RunControl>> m_controls;
    /// Places among the started runs that submissions took before their runs' threads start.
    std::size_t m_reserved {};
    std::map<std::string, std::thread> m_threads;
    std::vector<std::string> m_finished_threads;
    std::vector<RunEndListener> m_end_listeners;
    std::vector<AnswerStartListener> m_answer_start_listeners;
    McpToolCaller m_mcp_tool_caller;
    bool m_stopping {};
};

}

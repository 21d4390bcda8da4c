#pragma once

#include "server/api_failure.h"
#include "store/records.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace qm {

class Store;
class RunEventHub;
class WorkspaceEventHub;
class DataFolderFence;

/// Signals from the requests that steer a run to the thread that executes it.
struct RunControl {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancel_requested {};
    /// The runtime is stopping: the run ends as interrupted.
    bool stopping {};
    /// The decision on the approval the run waits for ("approve" or "reject").
    std::optional<std::string> decision;
};

/// How a run ended, before the end is recorded.
struct RunOutcome {
    std::string status;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;
    std::int64_t side_effect_event_count {};
    std::optional<std::string> assistant_message_id;
};

/// Everything one run works with.
struct ScriptRunContext {
    Store& store;
    RunEventHub& run_events;
    WorkspaceEventHub& workspace_events;
    DataFolderFence const& data_fence;
    RunControl& control;
    Run run;
    Project project;
    PermissionPolicy policy;
    std::string content;
    std::size_t attachment_count {};
    /// The runtime's data folder, where the installed skills live.
    std::filesystem::path data_dir;
    /// Called once, before the first piece of the answer goes out.
    std::function<void()> answer_started {};
    /// Calls a tool of a local MCP server the project knows by this id; none when there is no
    /// such server that may be started, and the call is scripted.
    std::function<std::optional<Reply<Json>>(std::string const& server_id, std::string const& tool, Json arguments)>
        call_mcp_tool {};
};

/// Executes the message's script: streams the run's events (all but the terminal one) and
/// makes the tool calls, asking for approval where the policy says so.
RunOutcome execute_script_run(ScriptRunContext&);

}

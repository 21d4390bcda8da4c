#pragma once

#include <string>

namespace qm {

struct RuntimeOptions;
class Store;
class RunEventHub;
class WorkspaceEventHub;
class RunManager;
class Opener;
class SecretStore;
class EnvironmentVariables;
class Scheduler;
class ImService;
class ImEventHub;
class DataFolderFence;
class McpConnections;

/// What the route handlers work with; everything outlives the server.
struct Services {
    RuntimeOptions const& options;
    Store& store;
    RunEventHub& run_events;
    WorkspaceEventHub& workspace_events;
    RunManager& runs;
    Opener const& opener;
    SecretStore& secrets;
    EnvironmentVariables& environment;
    Scheduler& scheduler;
    ImService& im;
    ImEventHub& im_events;
    DataFolderFence const& data_fence;
    McpConnections& mcp_connections;
    /// The write token of this process.
    std::string const& request_token;
};

}

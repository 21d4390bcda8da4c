// quillmere-runtime: the stand-in local runtime. It serves the runtime protocol on 127.0.0.1
// and answers messages with a scripted agent (see runtime/README.md).

#include "agent/run_manager.h"
#include "base/random.h"
#include "extensions/extension_library.h"
#include "files/data_folder_lock.h"
#include "files/opener.h"
#include "files/project_paths.h"
#include "files/text_files.h"
#include "im/im_service.h"
#include "mcp/mcp_connections.h"
#include "runtime_options.h"
#include "schedule/scheduler.h"
#include "secrets/secret_store.h"
#include "server/connection_server.h"
#include "server/http_server.h"
#include "server/log.h"
#include "services.h"
#include "settings/environment_variables.h"
#include "store/service_profile_store.h"
#include "store/settings_store.h"
#include "store/store.h"
#include "streams/im_event_hub.h"
#include "streams/run_event_hub.h"
#include "streams/workspace_event_hub.h"

#include <csignal>
#include <cstdio>
#include <fmt/format.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

using namespace qm;

namespace {

int exit_with(std::string const& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

sigset_t stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

}

int main()
{
    // Each run has a thread of its own, and glibc would give the threads up to eight arenas a core,
    // which keep what they once held: resident memory then grows with the number of runs served.
    mallopt(M_ARENA_MAX, 2);
    // NB: blocked before any thread exists, so that every thread inherits the mask and only the
    // stopper below receives these signals.
    sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Every open stream and connection holds a descriptor: take all the system allows.
    if (rlimit files {}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    auto options = read_runtime_options();
    if (!options)
        return exit_with(options.error());
    // NB: the port and the data folder are taken before anything in the folder is touched: a second start on
    // the same folder (another window of the application) must leave what a running runtime writes alone.
    auto socket = listen_on_loopback(options->port);
    if (!socket)
        return exit_with(fmt::format("Cannot listen on 127.0.0.1:{}", options->port));
    auto data_folder = lock_data_folder(options->data_dir);
    if (!data_folder)
        return exit_with(data_folder.error());
    auto store = Store::open(options->data_dir);
    if (!store)
        return exit_with(fmt::format("Cannot open the store in {}: {}", options->data_dir.string(), store.error()));

    if (auto prepared = prepare_temporary_folder(options->data_dir); !prepared)
        return exit_with(fmt::format("Cannot prepare the temporary folder: {}", prepared.error()));
    for (auto const* kind : { &skill_kind(), &agent_kind() })
        ExtensionLibrary(*kind, options->data_dir).finish_interrupted_installs();
    if (auto seeded = (*store)->with(seed_builtin_service_profiles); !seeded)
        return exit_with(fmt::format("Cannot store the built-in service profiles: {}", seeded.error()));
    auto opened_secrets = SecretStore::open(options->data_dir);
    if (!opened_secrets)
        return exit_with(
            fmt::format("Cannot read the secrets in {}: {}", options->data_dir.string(), opened_secrets.error()));
    auto& secrets = opened_secrets->store;
    EnvironmentVariables environment(*secrets);
    DataFolderFence data_fence(options->data_dir);

    // NB: before the runs, which use it until they end.
    McpConnections mcp_connections(**store, *secrets, environment);
    RunEventHub run_events(**store);
    WorkspaceEventHub workspace_events;
    RunManager runs(**store, run_events, workspace_events, data_fence, options->execution_backend, options->data_dir,
        options->max_started_runs.value_or(MAX_STARTED_RUNS));
    ImEndpointDirectory endpoints(options->im_endpoints_file);
    if (auto read = endpoints.refresh(); !read)
        return exit_with(fmt::format("Cannot read the IM endpoints: {}", read.error()));
    ImEventHub im_events;
    ImService im(**store, *secrets, endpoints, im_events);
    runs.add_answer_start_listener([&im](Run const& run) {
        if (auto recorded = im.record_answer_started(run); !recorded)
            log_line(fmt::format("The IM deliveries of run {} cannot be recorded: {}", run.id, recorded.error()));
    });
    runs.add_run_end_listener([&im](Run const& run, std::string const& status) {
        if (auto recorded = im.record_run_end(run, status); !recorded)
            log_line(fmt::format("The IM deliveries of run {} cannot be recorded: {}", run.id, recorded.error()));
    });
    // Bindings outlive a restart only when the user asked for it.
    auto application = (*store)->with([](Database& db) { return read_setting(db, "application"); });
    if (!application)
        return exit_with(fmt::format("Cannot read the application settings: {}", application.error()));
    if (!(*application && (**application).value("persist_im_bindings", false))) {
        if (auto cleared = im.clear_all_bindings(); !cleared)
            return exit_with(fmt::format("Cannot clear the IM bindings: {}", cleared.error()));
    }
    runs.set_mcp_tool_caller([&mcp_connections](Run const& run, Project const& project, std::string const& server_id,
                                 std::string const& tool, Json arguments) {
        return mcp_connections.call_tool(run, project, server_id, tool, std::move(arguments));
    });
    runs.add_run_end_listener(
        [&mcp_connections](Run const& run, std::string const&) { mcp_connections.release_run(run.id); });
    Scheduler scheduler(**store, runs, workspace_events, options->clock_offset);
    Opener opener(options->opener_program);
    std::string request_token = random_token();
    Services services { *options, **store, run_events, workspace_events, runs, opener, *secrets, environment, scheduler,
        im, im_events, data_fence, mcp_connections, request_token };

    HttpServer server(services);
    auto port = server.serve_on(std::move(*socket));
    if (!port)
        return exit_with(port.error());
    // The first line tells a parent that asked for any port (0) where the runtime listens.
    std::printf("quillmere-runtime listening on http://127.0.0.1:%d\n", *port);
    std::fflush(stdout);
    // NB: only now, since the first line names the port.
    for (auto const& note : opened_secrets->notes)
        log_line(note);
    for (auto const& fault : opened_secrets->faults)
        log_fault(fault);
    if (auto interrupted = runs.interrupt_stale_runs(); !interrupted)
        return exit_with(fmt::format("Cannot end the runs of the previous start: {}", interrupted.error()));

    scheduler.start();

    std::thread stopper([&] {
        int received = 0;
        sigwait(&signals, &received);
        log_line(fmt::format("Stopping on signal {}", received));
        scheduler.shut_down();
        runs.shut_down();
        mcp_connections.stop_all();
        run_events.shut_down();
        workspace_events.shut_down();
        im_events.shut_down();
        server.stop();
    });
    server.listen();
    // NB: when listening ends by itself the stopper still waits: wake it the same way.
    kill(getpid(), SIGTERM);
    stopper.join();
    log_line("Stopped");
    return 0;
}

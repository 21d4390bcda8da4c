/*
 * Wires the shell, the application object and the services together, then drives them until the
 * process ends. configure_shell only registers plugins and callbacks; run supplies the context and
 * directories, builds the application and enters the loop. The order in run matters, because the
 * environment is changed before the shell exists.
 */
#include "lib/startup/run.h"

#include "common/fatal.h"
#include "lib/context/build_app_context.h"
#include "lib/exit/on_run_event.h"
#include "lib/page_policy/app_page_policy.h"
#include "lib/routing/dispatch_command.h"
#include "lib/sidecar/setup_app.h"
#include "lib/startup/context_thread.h"
#include "lib/startup/logging.h"
#include "lib/startup/webview_arguments.h"
#include "platform/log/log.h"
#include "platform/os/detached_process.h"
#include "platform/os/restart_process.h"
#include "platform/shell_plugins.h"

#include <csignal>

namespace qm {

std::unique_ptr<App> configure_shell(Shell& shell, CommandHandlers handlers, EnvironmentLookup const& environment)
{
    // The callbacks below keep references to this heap object, so the caller must hold the
    // returned pointer for as long as the shell may call them.
    auto app = std::make_unique<App>(shell, production_app_services(environment));

    // The log folder is resolved during this call, so without an override the data directory is
    // settled before the set-up hook is even registered.
    shell.add_plugin(log_plugin(resolve_log_dir(environment)));
    shell.add_plugin(dialog_plugin());
    shell.add_plugin(process_plugin());
    shell.add_plugin(shell_plugin());
    shell.add_plugin(updater_plugin());

    shell.set_invoke_handler([&app = *app, handlers = std::move(handlers)](
                                 Invocation& invocation) { return dispatch_command(app, handlers, invocation); });
    // The lookup is copied into the hook because the reference need not outlive this call.
    shell.set_setup_hook([&app = *app, environment] { return setup_app(app, environment); });
    shell.set_main_page_policy(app_page_policy(shell));
    return app;
}

void run(ShellFactory make_shell, EmbeddedFrontendAssets const& assets)
{
    // A closed standard output or a child's pipe must not end the shell.
    std::signal(SIGPIPE, SIG_IGN);

    if (auto extended = extend_webview_arguments(); !extended)
        fatal("Unable to set the web view arguments: " + extended.error());

    auto shell = make_shell();
    auto app = configure_shell(*shell, shell_command_handlers());

    auto context = build_context_on_own_thread([&assets] { return build_app_context(assets); });
    // The identifier has to be read before the context is moved into build.
    auto directories = resolve_app_directories(context.identity.identifier);
    if (auto built = shell->build(std::move(context), std::move(directories)); !built)
        fatal("error while building the application: " + built.error());

    int code = shell->run(run_event_handler(*app));
    if (shell->restart_requested()) {
        // A successful restart does not come back, so the result is read as an error without a
        // test; the process then ends with the loop's code.
        auto restarted = restart_process();
        log::error("Unable to restart the application: {}", restarted.error());
    }
    end_process(code);
}

}

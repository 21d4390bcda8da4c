#include "lib/startup/run.h"

#include "lib/routing/dispatch_command.h"
#include "lib/sidecar/setup_app.h"
#include "lib/startup/logging.h"
#include "platform/shell_plugins.h"

namespace qm {

std::unique_ptr<App> configure_shell(Shell& shell, CommandHandlers handlers, EnvironmentLookup const& environment)
{
    auto app = std::make_unique<App>(shell, production_app_services(environment));

    shell.add_plugin(log_plugin(resolve_log_dir(environment)));
    shell.add_plugin(dialog_plugin());
    shell.add_plugin(process_plugin());
    shell.add_plugin(shell_plugin());
    shell.add_plugin(updater_plugin());

    shell.set_invoke_handler([&app = *app, handlers = std::move(handlers)](Invocation& invocation) {
        return dispatch_command(app, handlers, invocation);
    });
    shell.set_setup_hook([&app = *app, environment] { return setup_app(app, environment); });
    return app;
}

}

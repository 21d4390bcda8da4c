#pragma once

// What the smoke test programs share: each opens the main window with a test page in place of
// the frontend, and the page asks "smoke_config" for the port of the test's listener.

#include "lib/app/app.h"
#include "lib/context/build_app_context.h"
#include "lib/page_policy/app_page_policy.h"
#include "lib/routing/dispatch_command.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/os/app_directories.h"
#include "platform/shell.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace qm::test {

/// The port of the test's listener from QM_SMOKE_REPORT_PORT; nothing (said on standard error) when it is not set.
inline std::optional<int> smoke_report_port()
{
    char const* port = std::getenv("QM_SMOKE_REPORT_PORT");
    if (!port) {
        std::fprintf(stderr, "QM_SMOKE_REPORT_PORT is not set\n");
        return std::nullopt;
    }
    return std::atoi(port);
}

/// Answers "smoke_config" with the listener's port; false for any other command.
inline bool answer_smoke_config(Invocation& invocation, int port)
{
    if (invocation.command != "smoke_config")
        return false;
    invocation.respond(Json { { "port", port } });
    return true;
}

/// Builds the main window with `assets` as its page, under the application's page policy, and runs it; the
/// program's exit code.
inline int build_and_run(Shell& shell, EmbeddedFrontendAssets const& assets)
{
    shell.set_main_page_policy(app_page_policy(shell));
    auto context = build_app_context(assets);
    auto directories = resolve_app_directories(context.identity.identifier);
    if (auto built = shell.build(std::move(context), std::move(directories)); !built) {
        std::fprintf(stderr, "%s\n", built.error().c_str());
        return 1;
    }
    return shell.run([](RunEvent&) {});
}

/// Runs the main window with `assets` as its page and the shell's own commands behind the bridge;
/// `answer` may take a command first (true when it did). The program's exit code.
inline int run_with_shell_commands(
    EmbeddedFrontendAssets const& assets,
    std::function<bool(Shell&, Invocation&)> answer = [](Shell&, Invocation&) { return false; })
{
    auto port = smoke_report_port();
    if (!port)
        return 2;
    auto shell = create_gtk_shell();
    App app(*shell);
    shell->set_invoke_handler([&app, &shell = *shell, answer = std::move(answer), handlers = shell_command_handlers(),
                                  port = *port](Invocation& invocation) {
        if (answer_smoke_config(invocation, port) || answer(shell, invocation))
            return true;
        return dispatch_command(app, handlers, invocation);
    });
    return build_and_run(*shell, assets);
}

}

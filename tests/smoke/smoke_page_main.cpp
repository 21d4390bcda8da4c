// The main window with the smoke test page in place of the frontend, under the
// real policy and bridge, with the shell's own commands behind the real router.
// The page asks "smoke_config" for the port of the test's listener, "smoke_emit"
// for an event back and "smoke_window_icon" to set the large window icon;
// "smoke_async" answers from a worker and "smoke_held_replies" tells how many
// reply handles the bridge still holds.

#include "lib/sidecar/setup_app.h"
#include "platform/gtk/page_bridge.h"
#include "smoke_page_host.h"

#include <chrono>
#include <thread>

namespace qm {
extern EmbeddedFrontendAssets const SMOKE_PAGE_ASSETS;
}

int main()
{
    using namespace qm;
    return test::run_with_shell_commands(SMOKE_PAGE_ASSETS, [](Shell& shell, Invocation& invocation) {
        if (invocation.command == "smoke_window_icon") {
            auto set = shell.set_window_icon("main", MAIN_WINDOW_ICON_PNG);
            auto refused = shell.set_window_icon("main", "not");
            invocation.respond(
                Json { { "set", set ? "ok" : set.error() }, { "refused", refused ? "ok" : refused.error() } });
            return true;
        }
        if (invocation.command == "smoke_async") {
            shell.workers().spawn([respond = invocation.respond, value = invocation.args.value("value", 0)] {
                respond(Json(value));
                // The worker lets go of its copy after the main thread has sent the answer.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            return true;
        }
        if (invocation.command == "smoke_held_replies") {
            // This call's own handle is held while it is answered.
            invocation.respond(Json(PageBridge::held_replies() - 1));
            return true;
        }
        if (invocation.command == "smoke_emit") {
            auto emitted = shell.emit(EventTarget::window("main"), "smoke-event", invocation.args);
            invocation.respond(emitted ? Result<Json>(nullptr) : Result<Json>(error(emitted.error())));
            return true;
        }
        return false;
    });
}

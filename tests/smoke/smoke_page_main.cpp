// The main window with the smoke test page in place of the frontend, under the
// real policy and bridge. The page asks "smoke_config" for the port of the
// test's listener, "smoke_emit" for an event back and "smoke_window_icon" to
// set the large window icon.

#include "lib/context/build_app_context.h"
#include "platform/gtk/gtk_shell.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace qm {
extern EmbeddedFrontendAssets const SMOKE_PAGE_ASSETS;
}

int main()
{
    using namespace qm;
    char const* port = std::getenv("QM_SMOKE_REPORT_PORT");
    if (!port) {
        std::fprintf(stderr, "QM_SMOKE_REPORT_PORT is not set\n");
        return 2;
    }
    auto shell = create_gtk_shell();
    shell->set_invoke_handler([&shell, port = std::atoi(port)](Invocation& invocation) {
        if (invocation.command == "smoke_config") {
            invocation.respond(Json { { "port", port } });
            return true;
        }
        if (invocation.command == "smoke_window_icon") {
            std::ifstream file(QM_LARGE_ICON_PATH, std::ios::binary);
            std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            auto set = shell->set_window_icon("main", png);
            auto refused = shell->set_window_icon("main", "not");
            invocation.respond(Json { { "set", set ? "ok" : set.error() }, { "refused", refused ? "ok" : refused.error() } });
            return true;
        }
        if (invocation.command == "smoke_emit") {
            auto emitted = shell->emit(EventTarget::window("main"), "smoke-event", invocation.args);
            invocation.respond(emitted ? Result<Json>(nullptr) : Result<Json>(error(emitted.error())));
            return true;
        }
        return false;
    });
    auto context = build_app_context(SMOKE_PAGE_ASSETS);
    auto directories = resolve_app_directories(context.identity.identifier);
    if (auto built = shell->build(std::move(context), std::move(directories)); !built) {
        std::fprintf(stderr, "%s\n", built.error().c_str());
        return 1;
    }
    return shell->run([](RunEvent&) { });
}

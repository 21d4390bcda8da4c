/*
 * Maps a page command's name to a route, which reads the arguments and calls the matching handler.
 * A lookup in a fixed table decides whether the route runs on the calling thread or on a worker.
 * Both ways go through answer(), which turns the outcome, including a standard exception, into the
 * invocation's response. The app and the handlers are held by reference in worker tasks, so they
 * must outlive those tasks.
 */
#include "lib/routing/dispatch_command.h"

#include "lib/routing/command_arguments.h"

#include <fmt/format.h>
#include <map>

namespace qm {

namespace {

    // The thread on which a command's arguments are read, its handler runs and its answer is
    // given.
    enum class RunsOn {
        CallingThread,
        Worker,
    };

    // Reads the parameters in the handler's order and calls it; the first
    // parameter that fails decides the answer and the handler does not run.
    using Route = Result<Json> (*)(App&, CommandHandlers const&, CommandArguments const&);

    // The route is a plain function pointer, so the lambdas in the table can capture nothing;
    // whatever they need must come in through their three parameters.
    struct Command {
        RunsOn runs_on;
        Route route;
    };

    // Braced initialisers are evaluated from left to right, so the first bad field decides the
    // error: when both "y" and "zoom" are missing, the text names "y". Reordering the fields
    // changes which error the page sees.
    Result<PreviewLayoutRequest> read_layout(CommandArguments const& args)
    {
        return PreviewLayoutRequest {
            .x = QM_TRY(args.number("x")),
            .y = QM_TRY(args.number("y")),
            .width = QM_TRY(args.number("width")),
            .height = QM_TRY(args.number("height")),
            .visible = QM_TRY(args.boolean("visible")),
            .zoom = QM_TRY(args.number("zoom")),
            .epoch = QM_TRY(args.unsigned64("epoch")),
            .viewport_height = QM_TRY(args.number("viewportHeight")),
        };
    }

    std::map<std::string, Command, std::less<>> const& commands()
    {
        // Built on the first call, which C++ guards against concurrent callers, and constant from
        // then on. Its entries never move, so a worker task may keep a reference to one.
        static std::map<std::string, Command, std::less<>> const table {
            { "check_update",
                { RunsOn::Worker,
                    [](App& app, CommandHandlers const& h, CommandArguments const& args) -> Result<Json> {
                        return h.check_update(app, QM_TRY(args.text("url")));
                    } } },
            { "download_update",
                { RunsOn::Worker,
                    [](App& app, CommandHandlers const& h, CommandArguments const& args) -> Result<Json> {
                        return h.download_update(app, QM_TRY(args.text("url")), app.update);
                    } } },
            { "get_pending_update",
                { RunsOn::CallingThread,
                    [](App& app, CommandHandlers const& h, CommandArguments const&) -> Result<Json> {
                        return h.get_pending_update(app, app.update);
                    } } },
            { "install_downloaded",
                { RunsOn::Worker,
                    [](App& app, CommandHandlers const& h, CommandArguments const&) -> Result<Json> {
                        return h.install_downloaded(app);
                    } } },
            { "preview_webview_create",
                { RunsOn::Worker,
                    [](App& app, CommandHandlers const& h, CommandArguments const& args) -> Result<Json> {
                        // Read in a statement of its own because C++ leaves the evaluation order
                        // of call arguments open. When both keys are missing, the error thus names
                        // "label" and not "url".
                        auto label = QM_TRY(args.text("label"));
                        return h.preview_webview_create(app, app.registry, std::move(label), QM_TRY(args.text("url")));
                    } } },
            { "preview_webview_navigate",
                { RunsOn::Worker,
                    [](App& app, CommandHandlers const& h, CommandArguments const& args) -> Result<Json> {
                        // The label comes first here too, so that its error wins over that of
                        // "url".
                        auto label = QM_TRY(args.text("label"));
                        return h.preview_webview_navigate(
                            app, app.registry, std::move(label), QM_TRY(args.text("url")));
                    } } },
            { "preview_webview_reload",
                { RunsOn::Worker,
                    [](App& app, CommandHandlers const& h, CommandArguments const& args) -> Result<Json> {
                        return h.preview_webview_reload(app, app.registry, QM_TRY(args.text("label")));
                    } } },
            { "preview_webview_layout",
                { RunsOn::Worker,
                    [](App& app, CommandHandlers const& h, CommandArguments const& args) -> Result<Json> {
                        // A bad label is reported before any bad layout field, for the same
                        // reason.
                        auto label = QM_TRY(args.text("label"));
                        return h.preview_webview_layout(app, app.registry, std::move(label), QM_TRY(read_layout(args)));
                    } } },
            { "preview_webview_close",
                { RunsOn::Worker,
                    [](App& app, CommandHandlers const& h, CommandArguments const& args) -> Result<Json> {
                        return h.preview_webview_close(app, app.registry, QM_TRY(args.text("label")));
                    } } },
            { "preview_webview_close_all",
                { RunsOn::Worker,
                    [](App& app, CommandHandlers const& h, CommandArguments const&) -> Result<Json> {
                        return h.preview_webview_close_all(app, app.registry);
                    } } },
        };
        return table;
    }

    // Runs the route and responds once with its result, on whichever thread it was called.
    void answer(App& app, CommandHandlers const& handlers, Command const& command, Invocation const& invocation)
    {
        Result<Json> result;
        try {
            // CommandArguments only refers to the name and the JSON, so the invocation has to stay
            // in place until the route returns.
            result = command.route(app, handlers, CommandArguments(invocation.command, invocation.args));
        } catch (std::exception const& exception) {
            // A standard exception becomes an ordinary error answer; if it left this function,
            // respond() would be skipped and the page would get no answer from here.
            result = error(fmt::format("command {} failed: {}", invocation.command, exception.what()));
        }
        invocation.respond(std::move(result));
    }

}

bool dispatch_command(App& app, CommandHandlers const& handlers, Invocation& invocation)
{
    auto found = commands().find(invocation.command);
    // Returns before the invocation is moved from, so the caller can still pass it on intact.
    if (found == commands().end())
        return false;
    Command const& command = found->second;
    if (command.runs_on == RunsOn::CallingThread) {
        answer(app, handlers, command, invocation);
        return true;
    }
    // The invocation is moved into the task because the caller's object may be gone when the task
    // runs; after this the caller must not use it. The command is an entry of the static table, so
    // a reference to it is enough.
    app.shell.workers().spawn([&app, &handlers, &command, invocation = std::move(invocation)] {
        answer(app, handlers, command, invocation);
    });
    return true;
}

}

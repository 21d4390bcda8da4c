/*
 * Exercises the bridge between a page and the shell through a headless shell. A page's call passes
 * a permission check and then goes to a service, for names beginning with plugin:, or to the
 * invoke handler, and comes back as a result or a plain error text. Events travel the other way,
 * as scripts that the headless shell records. BridgeTest starts a shell with a tiny router, while
 * ConfiguredBridge uses the one set up by configure_shell. The remaining tests call the
 * permission, origin and message functions directly or drive run(). Services and handlers are
 * registered before the shell starts.
 */
#include "lib/context/build_app_context.h"
#include "lib/context/permission_grants.h"
#include "lib/startup/run.h"
#include "platform/bridge/bridge_message.h"
#include "platform/bridge/page_origin.h"
#include "platform/bridge/plugin_permission.h"
#include "platform/headless/headless_shell.h"
#include "platform/shell_plugins.h"
#include "support/fake_environment.h"
#include "support/test_assets.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace qm {
namespace {

    // The assets are static, so they outlive each shell that is started with a context from here.
    AppContext test_context()
    {
        static test::TestAssets const assets(test::TestAssets::Files { { "/index.html", "<p></p>" } });
        return build_app_context(assets.set());
    }

    // A shell running with the application's context, its dialog and process services and a router that knows "known".
    class BridgeTest : public ::testing::Test {
    protected:
        // Services and the handler are in place before start, so the first call finds them. A
        // failed start is fatal here, and GoogleTest then skips the test body.
        void SetUp() override
        {
            shell.add_plugin(dialog_plugin());
            shell.add_plugin(process_plugin());
            // Returning false leaves the command unanswered here, and the caller gets the not
            // found error. A command that is taken is responded to first and then returns true.
            shell.set_invoke_handler([](Invocation& invocation) {
                if (invocation.command != "known")
                    return false;
                invocation.respond(Json { { "echo", invocation.args } });
                return true;
            });
            ASSERT_TRUE(shell.start([this](RunEvent& event) { events.push_back(event.kind()); }, test_context()));
        }

        // Waits for the reply, so a test's calls run one after another. The default caller is the
        // main window at the app's own origin, which the grant covers; tests of refused callers
        // pass another source.
        Result<Json> invoke(std::string command, Json args = Json::object(),
            InvocationSource source = { "main", "quillmere://localhost" })
        {
            return shell.invoke_from_page(std::move(command), std::move(args), std::move(source)).get();
        }

        HeadlessShell shell;
        std::vector<RunEvent::Kind> events;
    };

    TEST(PluginPermission, GrantCoversTheMainPageOfTheAppOriginOnly)
    {
        auto context = test_context();
        struct Case {
            std::string_view label;
            std::string_view origin;
            std::string_view command;
            bool allowed;
        };
        // The refused rows each miss one condition: a command outside the grant, another window
        // label, or another origin. The last three reuse commands that the first rows allow, so
        // their refusal must come from the caller and not from the command.
        for (auto const& [label, origin, command, allowed] : {
                 Case { "main", "quillmere://localhost", "plugin:event|listen", true },
                 Case { "main", "quillmere://localhost", "plugin:dialog|open", true },
                 Case { "main", "quillmere://localhost", "plugin:app|version", true },
                 Case { "main", "quillmere://localhost", "plugin:process|restart", true },
                 Case { "main", "quillmere://localhost", "plugin:process|exit", false },
                 Case { "main", "quillmere://localhost", "plugin:fs|read_file", false },
                 Case { "main", "quillmere://localhost", "plugin:dialog|save", false },
                 Case { "preview-61", "quillmere://localhost", "plugin:event|listen", false },
                 Case { "main", "http://127.0.0.1:8767", "plugin:event|listen", false },
                 Case { "main", "https://example.com", "plugin:app|version", false },
             }) {
            auto result = check_plugin_permission(context.grant, { std::string(label), std::string(origin) }, command);
            EXPECT_EQ(result.has_value(), allowed) << label << " " << origin << " " << command;
        }
    }

    TEST(PluginPermission, GrantListsExactlyTheGrantedCommandsOfEachService)
    {
        // Written out here instead of derived from the list under test, so that adding or removing
        // a granted command needs a matching change in this table.
        std::vector<std::pair<std::string_view, std::vector<std::string_view>>> const granted {
            { "app",
                { "bundle_type", "identifier", "name", "register_listener", "remove_listener",
                    "supports_multiple_windows", "shell_version", "version" } },
            { "dialog", { "open" } },
            { "event", { "emit", "emit_to", "listen", "unlisten" } },
            { "image", { "from_bytes", "from_path", "new", "rgba", "size" } },
            { "menu",
                { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                    "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
                    "set_enabled", "set_icon", "set_text", "text" } },
            { "path",
                { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                    "resolve_directory" } },
            { "process", { "restart" } },
            { "resources", { "close" } },
            { "shell", { "kill", "spawn" } },
            { "tray",
                { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                    "set_visible" } },
            { "updater", { "check", "download", "download_and_install", "install" } },
            { "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" } },
            { "window",
                { "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                    "title" } },
        };
        // A multiset keeps repeats, so a command listed twice fails the comparison, while the
        // order of the list does not matter.
        std::multiset<std::string> expected;
        for (auto const& [service, commands] : granted)
            for (auto command : commands)
                expected.insert("plugin:" + std::string(service) + "|" + std::string(command));
        std::multiset<std::string> listed(MAIN_WINDOW_PLUGIN_COMMANDS.begin(), MAIN_WINDOW_PLUGIN_COMMANDS.end());
        EXPECT_EQ(listed, expected);
        for (auto command : MAIN_WINDOW_PLUGIN_COMMANDS)
            EXPECT_TRUE(parse_plugin_command(command)) << command;
    }

    TEST(PageOrigin, TakesSchemeAndAuthority)
    {
        // Path, query and fragment are dropped and the port is kept. The host is kept whole:
        // localhost.evil must not shrink to the app origin. An address without an authority, such
        // as about:blank, has the empty origin.
        EXPECT_EQ(origin_of("quillmere://localhost/settings?x#y"), "quillmere://localhost");
        EXPECT_EQ(origin_of("quillmere://localhost"), "quillmere://localhost");
        EXPECT_EQ(origin_of("http://127.0.0.1:8767/x"), "http://127.0.0.1:8767");
        EXPECT_EQ(origin_of("quillmere://localhost.evil/"), "quillmere://localhost.evil");
        EXPECT_EQ(origin_of("about:blank"), "");
    }

    TEST_F(BridgeTest, AppVersionAndShellCommandsAnswer)
    {
        EXPECT_EQ(invoke("plugin:app|version"), Json("0.2.78"));
        EXPECT_EQ(invoke("known", { { "a", 1 } }), (Json { { "echo", { { "a", 1 } } } }));
    }

    TEST_F(BridgeTest, UnknownCommandsAndRefusedCallersGetPlainErrors)
    {
        // Command names are case-sensitive, so Known passes the check for callers, is turned down
        // by the handler and ends as not found.
        EXPECT_EQ(invoke("Known"), Result<Json>(error("Command Known not found")));
        EXPECT_EQ(invoke("plugin:process|exit"), Result<Json>(error("Command plugin:process|exit is not allowed")));
        EXPECT_EQ(invoke("plugin:unknown|thing"), Result<Json>(error("Command plugin:unknown|thing is not allowed")));
        // This command is granted, but no window service answers it here, hence a different error
        // from the two above.
        EXPECT_EQ(invoke("plugin:window|title"),
            Result<Json>(error("Command plugin:window|title is not available on this platform")));
        EXPECT_EQ(invoke("plugin:app|version", {}, { "preview-1", "quillmere://localhost" }),
            Result<Json>(error("Command plugin:app|version is not allowed")));
        // A remote page reaches neither plugins nor the shell's own commands.
        EXPECT_EQ(invoke("known", {}, { "main", "http://127.0.0.1:8767" }),
            Result<Json>(error("Command known is not allowed")));
    }

    TEST_F(BridgeTest, EmittedEventsReachListenersInOrderUntilUnlistened)
    {
        // The handler numbers 7 and 9 come from the page; the reply is the event id that the shell
        // gives to the registration. Unlisten takes that id and not the handler number.
        auto first = invoke("plugin:event|listen",
            { { "event", "update-downloaded" }, { "target", { { "kind", "Any" } } }, { "handler", 7 } });
        auto second = invoke("plugin:event|listen",
            { { "event", "update-downloaded" }, { "target", { { "kind", "Any" } } }, { "handler", 9 } });
        ASSERT_TRUE(first && second);
        EXPECT_NE(*first, *second);

        ASSERT_TRUE(shell.emit(EventTarget::any(), "update-downloaded", { { "version", "0.3.0" } }));
        // This and the next emission produce no script: the first has no listener, and the second
        // is aimed at preview-1 and not at the main window, even though both listeners registered
        // with the kind Any.
        ASSERT_TRUE(shell.emit(EventTarget::window("main"), "no-listener", nullptr));
        ASSERT_TRUE(shell.emit(EventTarget::window("preview-1"), "update-downloaded", nullptr));
        ASSERT_TRUE(invoke("plugin:event|unlisten", { { "event", "update-downloaded" }, { "eventId", *first } }));
        ASSERT_TRUE(shell.emit(EventTarget::window("main"), "update-downloaded", 2));
        ASSERT_TRUE(shell.on_main_thread([] {}));

        ASSERT_EQ(shell.emitted_events().size(), 4u);
        EXPECT_EQ(shell.emitted_events()[0].event, "update-downloaded");
        // One script serves both listeners of an emission, in the order they registered. The pairs
        // hold handler and event id: the first script names 7 and 9, the second just 9 because the
        // other was unlistened.
        EXPECT_EQ(shell.evaluated_scripts,
            (std::vector<std::string> {
                event_delivery_script("update-downloaded", { { "version", "0.3.0" } },
                    { { 7, first->get<std::uint64_t>() }, { 9, second->get<std::uint64_t>() } }),
                event_delivery_script("update-downloaded", 2, { { 9, second->get<std::uint64_t>() } }),
            }));
    }

    TEST_F(BridgeTest, ListenArgumentsAreChecked)
    {
        EXPECT_FALSE(invoke("plugin:event|listen", { { "event", "x" }, { "handler", "7" } }));
        EXPECT_FALSE(invoke("plugin:event|listen", { { "event", 3 }, { "handler", 7 } }));
        EXPECT_FALSE(invoke("plugin:event|unlisten", { { "event", "x" } }));
    }

    TEST_F(BridgeTest, OpenDialogAnswersThePathOrNull)
    {
        Json options { { "options",
            { { "directory", false }, { "multiple", false }, { "title", "Select MCP JSON configuration" },
                { "filters", { { { "name", "JSON files" }, { "extensions", { "json" } } } } } } } };
        // Sets what the next dialog answers in place of a user; with an empty list, as below, the
        // page gets null.
        shell.next_dialog_paths = { "/home/user/mcp.json" };
        EXPECT_EQ(invoke("plugin:dialog|open", options), Json("/home/user/mcp.json"));
        shell.next_dialog_paths = {};
        EXPECT_EQ(invoke("plugin:dialog|open",
                      { { "options", { { "directory", true }, { "title", "Select Skill directory" } } } }),
            Json(nullptr));
        // The wrong type is refused before a dialog opens, so this third call leaves just two
        // recorded requests.
        EXPECT_FALSE(invoke("plugin:dialog|open", { { "options", { { "directory", "yes" } } } }));

        ASSERT_EQ(shell.dialog_requests.size(), 2u);
        EXPECT_FALSE(shell.dialog_requests[0].directory);
        EXPECT_EQ(shell.dialog_requests[0].title, "Select MCP JSON configuration");
        ASSERT_EQ(shell.dialog_requests[0].filters.size(), 1u);
        EXPECT_EQ(shell.dialog_requests[0].filters[0].name, "JSON files");
        EXPECT_EQ(shell.dialog_requests[0].filters[0].extensions, std::vector<std::string> { "json" });
        EXPECT_TRUE(shell.dialog_requests[1].directory);
    }

    TEST_F(BridgeTest, RestartExitsWithCodeZeroAndMarksTheRestart)
    {
        // Calls the shell directly, because the invoke helper would wait for a reply while the
        // shell is on its way out. The future is kept until the end of the test.
        auto pending = shell.invoke_from_page("plugin:process|restart");
        EXPECT_EQ(shell.wait_for_exit(), 0);
        EXPECT_TRUE(shell.restart_requested());
        EXPECT_EQ(events, (std::vector { RunEvent::Kind::Ready, RunEvent::Kind::ExitRequested, RunEvent::Kind::Exit }));
    }

    TEST(ConfiguredBridge, ShellCommandsReachTheRouterAndUnknownOnesAreNotFound)
    {
        HeadlessShell shell;
        CommandHandlers handlers;
        // This is the one handler that is set; preview_webview_hide has none, and the call to it
        // below is reported in the same words as a name the router does not know.
        handlers.get_pending_update = [](App&, DownloadedUpdateState&) -> Result<Json> {
            return Json { { "version", "0.3.0" } };
        };
        // Configuring comes before start, and the returned app is held in a local so that it is
        // there while commands are answered.
        auto app = configure_shell(shell, std::move(handlers), test::fake_environment({}));
        ASSERT_TRUE(shell.start([](RunEvent&) {}, test_context()));

        EXPECT_EQ(shell.invoke_from_page("get_pending_update").get(), (Json { { "version", "0.3.0" } }));
        EXPECT_EQ(shell.invoke_from_page("preview_webview_hide").get(),
            Result<Json>(error("Command preview_webview_hide not found")));
        EXPECT_EQ(shell.invoke_from_page("plugin:app|version").get(), Json("0.2.78"));
    }

    TEST(HeadlessShell, RunGivesTheExitCodeAfterTheExitEvent)
    {
        HeadlessShell shell;
        ASSERT_TRUE(shell.build(test_context(), {}));
        std::vector<RunEvent::Kind> seen;
        // The call blocks until the shell exits, so the exit is requested from its own callback on
        // Ready; the code 4 passed there becomes the return value.
        int code = shell.run([&](RunEvent& event) {
            seen.push_back(event.kind());
            if (event.kind() == RunEvent::Kind::Ready)
                shell.request_exit(4);
        });
        EXPECT_EQ(code, 4);
        EXPECT_EQ(seen, (std::vector { RunEvent::Kind::Ready, RunEvent::Kind::ExitRequested, RunEvent::Kind::Exit }));
    }

    TEST(BridgeMessage, ParsesOnlyMessagesWithTheRunsToken)
    {
        auto request
            = parse_bridge_request(R"({"token":"t0k","id":4,"cmd":"plugin:app|version","args":{"a":[1]}})", "t0k");
        ASSERT_TRUE(request) << request.error().text;
        EXPECT_EQ(request->id, 4u);
        EXPECT_EQ(request->command, "plugin:app|version");
        EXPECT_EQ(request->args, (Json { { "a", { 1 } } }));
        EXPECT_EQ(parse_bridge_request(R"({"token":"t0k","id":5,"cmd":"x"})", "t0k")->args, Json::object());

        // Each message breaks one rule: the token has to be present and match in case, the id has
        // to be present and above 0, the arguments have to be an object, and the message itself
        // has to be a JSON object.
        for (auto message : {
                 R"({"token":"t0K","id":4,"cmd":"x"})", // another token
                 R"({"id":4,"cmd":"x"})",
                 R"({"token":"t0k","cmd":"x"})",
                 R"({"token":"t0k","id":-1,"cmd":"x"})",
                 R"({"token":"t0k","id":0,"cmd":"x"})",
                 R"({"token":"t0k","id":4,"cmd":"x","args":[1]})",
                 R"(["t0k"])",
                 "not json",
             }) {
            EXPECT_FALSE(parse_bridge_request(message, "t0k")) << message;
        }
        EXPECT_FALSE(parse_bridge_request(R"({"token":"","id":4,"cmd":"x"})", ""));
        // The refusal names the call, so that its promise rejects with the reason.
        auto refused = parse_bridge_request(R"({"token":"t0k","id":4,"cmd":"x","args":"a"})", "t0k");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().id, 4u);
        EXPECT_EQ(refused.error().text, "The arguments of x must be a JSON object");
    }

    TEST(BridgeMessage, RepliesAreEnvelopes)
    {
        // Replies are parsed before the comparison, so key order and spacing do not matter. The ok
        // field decides which key goes with it: value on success, error on failure.
        EXPECT_EQ(Json::parse(bridge_reply(3, Json { { "k", "v" } })),
            (Json { { "id", 3 }, { "ok", true }, { "value", { { "k", "v" } } } }));
        EXPECT_EQ(Json::parse(bridge_reply(3, error("Command x not found"))),
            (Json { { "id", 3 }, { "ok", false }, { "error", "Command x not found" } }));
    }

    // Values spliced into evaluated script stay data, whatever they hold.
    TEST(BridgeMessage, SplicedValuesCannotBreakOutOfTheScript)
    {
        // Holds what could end a string or a script: quotes, a closing parenthesis, a closing
        // script tag, a backslash and the line separator U+2028.
        std::string hostile = "\"); alert(1); (\"</script>\\\u2028'";
        auto script = bridge_script("function (config) {}", hostile);
        std::string prefix = "(function (config) {})(";
        ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(");"));
        // Cutting off the prefix and the final two characters leaves the argument. If it parses as
        // JSON with the same text inside, the value did not end its string early.
        EXPECT_EQ(Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2)),
            (Json { { "token", hostile } }));

        auto delivery = event_delivery_script(hostile, { { "title", hostile } }, { { 1, 2 } });
        std::string call = "window.__QUILLMERE_SHELL__.__deliver(";
        auto start = delivery.find(call) + call.size();
        ASSERT_TRUE(delivery.ends_with(");"));
        // The delivery call takes one array with an entry per listener: the pair 1, 2 becomes
        // handler 1 and event id 2.
        Json list = Json::parse(delivery.substr(start, delivery.size() - start - 2));
        EXPECT_EQ(list,
            (Json::array({ { { "handler", 1 },
                { "event", { { "event", hostile }, { "id", 2 }, { "payload", { { "title", hostile } } } } } } })));
    }

}
}

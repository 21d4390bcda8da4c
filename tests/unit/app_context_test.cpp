/*
 * Checks what the start of the program rests on: the built application context, the thread it is
 * built on, the exit code when the start fails, and the choice of application folders. The failing
 * starts run as death tests, in a child process, because they end the process they run in. The
 * folder tests pass in a made-up environment, so the variables of the machine do not affect them.
 */
#include "lib/context/build_app_context.h"
#include "lib/startup/context_thread.h"
#include "lib/startup/run.h"
#include "platform/headless/headless_shell.h"
#include "platform/os/app_directories.h"
#include "support/fake_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace qm {
namespace {

    TEST(AppContext, HoldsIdentityWindowPolicyAndIcon)
    {
        auto context = build_app_context({});
        EXPECT_EQ(context.identity.product_name, "Quillmere");
        EXPECT_EQ(context.identity.version, "0.2.78");
        EXPECT_EQ(context.identity.identifier, "com.quillmere.desktop");
        EXPECT_EQ(context.main_window.label, "main");
        EXPECT_EQ(context.main_window.title, "Quillmere");
        EXPECT_EQ(std::pair(context.main_window.width, context.main_window.height), std::pair(1440, 900));
        EXPECT_EQ(std::pair(context.main_window.min_width, context.main_window.min_height), std::pair(1080, 680));
        EXPECT_TRUE(context.main_window.maximized);
        // The policy is compared as one string, so even a changed order of directives or a changed
        // space fails here.
        EXPECT_EQ(context.content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: "
            "http://127.0.0.1:* http://localhost:*; font-src 'self' data:; connect-src 'self' ipc: "
            "http://ipc.localhost http://127.0.0.1:* http://localhost:* ws://127.0.0.1:*; media-src 'self' data: "
            "blob: http://127.0.0.1:* http://localhost:*; frame-src 'self' http://127.0.0.1:* http://localhost:*; "
            "object-src 'none'; base-uri 'self'");
        EXPECT_EQ(context.grant.webview_label, "main");
        EXPECT_EQ(context.grant.commands.size(), 100u);
        EXPECT_EQ(context.default_window_icon.size(), 4096u);
        EXPECT_FALSE(context.updater.dangerous_insecure_transport_protocol);
        // An ASSERT, since the lines below index the first endpoint and must not run on an empty
        // list.
        ASSERT_EQ(context.updater.endpoints.size(), 1u);
        EXPECT_TRUE(context.updater.endpoints[0].starts_with("https://"));
        EXPECT_TRUE(context.updater.endpoints[0].ends_with("/quillmere/latest.json"));
    }

    TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack)
    {
        // The lambda fills these two from inside the new thread; they are read after the call has
        // returned the context that the lambda built.
        std::size_t stack_size = 0;
        // Linux limits a thread name to 16 bytes with its closing NUL, so this buffer holds any
        // name.
        char name[16] = {};
        auto context = build_context_on_own_thread([&] {
            pthread_attr_t attributes;
            // This reads the attributes of the running thread, not the defaults, and may allocate
            // memory, hence the destroy call below.
            pthread_getattr_np(pthread_self(), &attributes);
            pthread_attr_getstacksize(&attributes, &stack_size);
            pthread_attr_destroy(&attributes);
            pthread_getname_np(pthread_self(), name, sizeof name);
            return build_app_context({});
        });
        EXPECT_EQ(context.identity.version, "0.2.78");
        // At least 8 * 1024 * 1024 = 8388608 bytes: a larger stack passes as well.
        EXPECT_GE(stack_size, 8u * 1024 * 1024);
        EXPECT_STREQ(name, "app-context");
    }

    TEST(ContextThreadDeathTest, FaultEndsTheProcessWithCode101)
    {
        // The return type is spelled out because a lambda that only throws would be deduced to
        // return void. The exception must end in exit code 101 with this text on standard error,
        // not in an abort.
        EXPECT_EXIT(build_context_on_own_thread([]() -> AppContext { throw std::bad_alloc(); }),
            ::testing::ExitedWithCode(101), "the generated application context failed during its creation");
    }

    // The whole start, up to the build of the application, which fails: the log folder cannot be made.
    TEST(RunDeathTest, BuildFailureEndsTheProgramWithCode101AndItsText)
    {
        test::TempDir home;
        // write_file makes ".quillmere" a folder and "logs" a regular file in it, so a folder of
        // that name cannot be created.
        test::write_file(home / ".quillmere" / "logs", "a file where the log folder goes");
        // The variables are changed inside the statement, which runs in the child, so the other
        // tests keep their environment. The ^ in the pattern demands that the error text comes
        // first on standard error.
        EXPECT_EXIT(
            {
                ::setenv("HOME", home.path().c_str(), 1);
                ::unsetenv("USERPROFILE");
                ::unsetenv("QUILLMERE_LOG_DIR");
                run([] { return std::make_unique<HeadlessShell>(); }, EmbeddedFrontendAssets {});
            },
            ::testing::ExitedWithCode(101), "^error while building the application: Unable to open the log file: ");
    }

    TEST(AppDirectories, FollowTheXdgFoldersOrTheHomeDefaults)
    {
        // With both XDG folders absolute, HOME plays no part: the identifier is appended to
        // "/data" and "/cache".
        auto from_xdg = resolve_app_directories("com.quillmere.desktop",
            test::fake_environment(
                { { "HOME", "/home/u" }, { "XDG_DATA_HOME", "/data" }, { "XDG_CACHE_HOME", "/cache" } }));
        EXPECT_EQ(from_xdg.app_data_dir, "/data/com.quillmere.desktop");
        EXPECT_EQ(from_xdg.app_cache_dir, "/cache/com.quillmere.desktop");
        EXPECT_FALSE(from_xdg.resource_dir.empty());

        // A relative XDG folder does not count.
        auto from_home = resolve_app_directories(
            "com.quillmere.desktop", test::fake_environment({ { "HOME", "/home/u" }, { "XDG_DATA_HOME", "data" } }));
        // The two defaults are reached in different ways: the data folder because "data" is
        // relative, the cache folder because its variable is not set.
        EXPECT_EQ(from_home.app_data_dir, "/home/u/.local/share/com.quillmere.desktop");
        EXPECT_EQ(from_home.app_cache_dir, "/home/u/.cache/com.quillmere.desktop");

        // With neither HOME nor an XDG folder the data folder comes back empty, not as a path
        // relative to the working directory.
        auto without_home = resolve_app_directories("com.quillmere.desktop", test::fake_environment({}));
        EXPECT_TRUE(without_home.app_data_dir.empty());
    }

}
}

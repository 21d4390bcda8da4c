/*
 * Tests the parts a desktop shell stands on: a mutex that breaks when an exception leaves its
 * lock, a queue that carries work to the main thread, a worker pool, and the headless shell with
 * the set-up that configure_shell gives it. The queue is driven in two ways: through a started
 * HeadlessShell, whose loop has a thread of its own, and bare, where the test itself plays the
 * loop by closing the queue or running its batch. Latches hold a test back until another thread
 * has reached the point that the case depends on.
 */
#include "lib/startup/run.h"
#include "platform/breakable_mutex.h"
#include "platform/headless/headless_shell.h"
#include "support/captured_log.h"
#include "support/fake_environment.h"
#include "support/poll.h"
#include "support/process_helpers.h"
#include "support/quiet_log.h"
#include "support/temp_dir.h"

#include <atomic>
#include <gtest/gtest.h>
#include <latch>

namespace qm {
namespace {

    TEST(BreakableMutex, ExceptionInsideTheLockBreaksItForGood)
    {
        BreakableMutex<int> value(1);
        {
            // This scope ends without an exception, so the lock is given back whole and the lock()
            // in the throwing block below can still succeed.
            auto guard = value.lock();
            ASSERT_TRUE(guard);
            **guard = 2;
        }
        EXPECT_THROW(
            {
                auto guard = value.lock();
                **guard = 3;
                throw std::runtime_error("half-done");
            },
            std::runtime_error);
        EXPECT_TRUE(value.is_broken());
        // Asked twice on purpose: a refused lock() must not mend the mutex, so the second attempt
        // fails like the first.
        EXPECT_FALSE(value.lock());
        EXPECT_FALSE(value.lock());
    }

    TEST(BreakableMutex, LockTakenWhileAnotherExceptionUnwindsStaysWhole)
    {
        BreakableMutex<int> value;
        // The destructor runs while the exception thrown below is unwinding, so one is already in
        // flight both when the guard is taken and when it is released. Merely asking whether an
        // exception is active would break the mutex here; what counts is whether one began while
        // the lock was held.
        struct LocksInDestructor {
            BreakableMutex<int>& value;
            ~LocksInDestructor() { **value.lock() += 1; }
        };
        try {
            LocksInDestructor locker { value };
            throw std::runtime_error("elsewhere");
        } catch (std::runtime_error const&) {
        }
        EXPECT_FALSE(value.is_broken());
        EXPECT_EQ(**value.lock(), 1);
    }

    TEST(MainQueue, CallRunsOnTheMainThreadInOrderWithPosts)
    {
        HeadlessShell shell;
        ASSERT_TRUE(shell.start([](RunEvent&) {}));
        std::vector<int> order;
        // The vector needs no lock although the main thread fills it: on_main_thread returns a
        // value, so it waits for its work, and the post was queued ahead of that work. Both writes
        // are therefore done before the test reads 1, 2.
        shell.main_queue().post([&] { order.push_back(1); });
        auto thread = shell.on_main_thread([&] {
            order.push_back(2);
            return std::this_thread::get_id();
        });
        ASSERT_TRUE(thread);
        EXPECT_NE(*thread, std::this_thread::get_id());
        EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
    }

    TEST(MainQueue, CallFailsCleanlyOnceTheLoopHasEnded)
    {
        MainQueue queue;
        std::latch posted(1);
        // The waker tells the test that the call has reached the queue. Closing any earlier would
        // try a call that is refused at once, not one that is abandoned while it waits.
        queue.set_waker([&] { posted.count_down(); });
        std::atomic<bool> ran = false;
        std::optional<Result<void>> result;
        std::thread caller([&] { result = queue.call([&] { ran = true; }); });
        // The call is queued, but the loop ends without running it.
        posted.wait();
        queue.close();
        // The join comes before the checks because result is a plain optional that the caller's
        // thread writes. It also shows that close() releases a caller blocked in call().
        caller.join();

        EXPECT_FALSE(ran);
        EXPECT_EQ(*result, Result<void>(error(std::string(MainQueue::LOOP_ENDED))));
        EXPECT_FALSE(queue.post([] {}));
        EXPECT_EQ(queue.call([] { return 1; }), Result<int>(error(std::string(MainQueue::LOOP_ENDED))));
    }

    TEST(MainQueue, WorkThatThrowsFailsItsCallAndTheBatchGoesOn)
    {
        test::CapturedLog log;
        MainQueue queue;
        // This thread becomes the queue's main thread and runs the batch itself in run_pending().
        // The call has to come from another thread, since it waits for a result that appears only
        // then.
        queue.bind_to_current_thread();
        std::latch posted(1);
        queue.set_waker([&] { posted.count_down(); });
        std::optional<Result<int>> called;
        std::thread caller(
            [&] { called = queue.call([]() -> int { throw std::runtime_error("called work failed"); }); });
        posted.wait();
        std::vector<std::string> ran;
        // Both posts are queued behind the call, so one batch holds a call that throws, a post
        // that throws and a post that must still run.
        queue.post([] { throw std::runtime_error("posted work failed"); });
        queue.post([&] { ran.push_back("after"); });

        queue.run_pending();
        caller.join();
        // A caller receives the exception's text as its error. A post has nobody waiting for it,
        // so its text goes to the log.
        EXPECT_EQ(*called, Result<int>(error("called work failed")));
        EXPECT_EQ(ran, std::vector<std::string> { "after" });
        EXPECT_NE(log.text().find("[ERROR] A task of the main thread failed: posted work failed\n"), std::string::npos)
            << log.text();
    }

    TEST(WorkerPool, RunsTasksConcurrentlyAndSurvivesExceptions)
    {
        std::vector<std::string> escaped;
        std::mutex mutex;
        std::atomic<int> saw_both_running = 0;
        // Each task waits, for a while only, to see the other one running.
        std::latch both_running(2);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        {
            // The inner scope destroys the pool before the results are read, and the counts below
            // hold only if that waits for the spawned tasks. The mutex is there because the
            // handler is called for tasks that run on the workers.
            WorkerPool pool(2, [&](std::string_view what) {
                std::lock_guard lock(mutex);
                escaped.emplace_back(what);
            });
            // The failing task goes first. The two tasks after it need both workers at once, so a
            // worker lost to the exception would leave one of them polling until the deadline.
            pool.spawn([] { throw std::runtime_error("task failed"); });
            for (int i = 0; i < 2; ++i)
                pool.spawn([&] {
                    // Run one after the other, the first task would find the latch at 1 until its
                    // deadline and add nothing, giving a total of 1 instead of 2.
                    both_running.count_down();
                    if (test::poll_until(deadline, [&] { return both_running.try_wait(); }))
                        ++saw_both_running;
                });
        }
        EXPECT_EQ(saw_both_running, 2);
        EXPECT_EQ(escaped, std::vector<std::string> { "task failed" });
    }

    // A process forks before its first task (the death tests do), and a fork beside
    // threads still starting may inherit a lock no one will release.
    TEST(WorkerPool, HoldsNoThreadUntilItsFirstTask)
    {
        auto before = test::thread_count();
        WorkerPool pool(3);
        EXPECT_EQ(test::thread_count(), before);
        std::latch ran(1);
        pool.spawn([&] { ran.count_down(); });
        ran.wait();
        // One task starts the whole pool: the count rises by 3, the pool's size, not by 1.
        EXPECT_EQ(test::thread_count(), before + 3);
    }

    TEST(HeadlessShell, HeldExitRequestKeepsTheLoopRunning)
    {
        HeadlessShell shell;
        int requests = 0;
        ASSERT_TRUE(shell.start([&](RunEvent& event) {
            // The && counts exit requests alone, so Ready does not use up the one refusal: request
            // 1 is held and request 2 goes through.
            if (event.kind() == RunEvent::Kind::ExitRequested && ++requests == 1)
                event.prevent_exit();
        }));
        // Closing the window raises the request that is held. Had the loop ended there, the exit
        // code could not be the 3 that is asked for next.
        shell.close_main_window();
        shell.request_exit(3);
        EXPECT_EQ(shell.wait_for_exit(), 3);
        EXPECT_EQ(shell.delivered_events,
            (std::vector { RunEvent::Kind::Ready, RunEvent::Kind::ExitRequested, RunEvent::Kind::ExitRequested,
                RunEvent::Kind::Exit }));
    }

    TEST(ConfigureShell, RegistersServicesInOrderAndInstallsRouterAndHook)
    {
        test::TempDir home;
        test::QuietLog quiet_log;
        HeadlessShell shell;
        auto app = configure_shell(shell, CommandHandlers {}, test::fake_environment({ { "HOME", home.path() } }));

        std::vector<std::string> names;
        for (auto const& plugin : shell.plugins())
            names.push_back(plugin.name);
        EXPECT_EQ(names, (std::vector<std::string> { "log", "dialog", "process", "shell", "updater" }));
        EXPECT_EQ(&app->shell, &shell);
        EXPECT_FALSE(app->registry.lock().value()->visible_label);
        EXPECT_EQ(app->registry.lock().value()->layout_epoch, 0u);
        EXPECT_FALSE(app->sidecar.lock().value()->child);
        EXPECT_FALSE(app->update.lock().value()->busy);

        Invocation unknown { "preview_webview_hide", Json::object(), [](Result<Json>) {} };
        EXPECT_FALSE(shell.invoke_handler()(unknown));

        ASSERT_TRUE(shell.start([](RunEvent&) {}));
        // An empty call serves as a barrier: once it returns, the set-up hook has run and its
        // error can be read.
        ASSERT_TRUE(shell.on_main_thread([] {}));
        EXPECT_TRUE(std::filesystem::exists(home / ".quillmere" / "logs" / "quillmere-desktop.log"));
        // The hook is the sidecar's set-up: without a resource folder it cannot find the runtime.
        EXPECT_EQ(shell.setup_error, "Unable to resolve the application's resource directory");
    }

}
}

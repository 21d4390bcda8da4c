/*
 * Tests the life of the sidecar runtime within the whole program: its start in the set-up hook,
 * its folders and environment, its stop with every process it left behind, and its restart. The
 * Sidecar fixture installs a shell script as the runtime, starts a HeadlessShell around it, and
 * waits on a FIFO until the script says it is ready. A test then closes the window, asks for an
 * exit or calls the stop itself, and reads the sidecar log once the output task has ended. The
 * last test hands single events to on_run_event without starting a loop.
 */
#include "lib/exit/on_run_event.h"
#include "lib/sidecar/setup_app.h"
#include "lib/sidecar/start_runtime_sidecar.h"
#include "lib/sidecar/stop_runtime_sidecar.h"
#include "lib/startup/run.h"
#include "platform/headless/headless_shell.h"
#include "platform/os/environment.h"
#include "product/product_config.h"
#include "support/fake_environment.h"
#include "support/process_helpers.h"
#include "support/quiet_log.h"
#include "support/sidecar_log_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace qm {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    // What a stopped sidecar leaves in its log. Where the script prints nothing, comparing the
    // whole log with this shows that the sidecar did start, was ended by signal 9, and was
    // recorded once.
    constexpr std::string_view KILLED = "[+T] [terminated] Termination { code: none, signal: 9 }\n";

    // A whole program on the headless shell: a home folder, and a resource folder
    // that holds the keeper and the sidecar program the test installs.
    class Sidecar : public testing::Test {
    protected:
        // The keeper is looked up in the resource folder under this name, so a link puts the built
        // program where the set-up expects it.
        Sidecar() { fs::create_symlink(QM_KEEPER_PROGRAM, resources / runtime_keeper_name()); }
        // The shell goes first because its event handler refers to *app. Left to the order of the
        // members, app would be destroyed before the shell that still uses it.
        ~Sidecar() override { shell.reset(); }

        fs::path data_dir() const { return home / ".quillmere"; }
        fs::path sidecar_log_path() const { return data_dir() / "logs" / "runtime-sidecar.log"; }
        /// The sidecar log without its time stamps, once the output task has recorded the sidecar's end.
        std::string sidecar_log() const
        {
            // Without this wait the log could be read before its last entry is written. There is
            // no app until configure() has run, and then there is nothing to wait for.
            if (app) {
                EXPECT_TRUE(app->sidecar_output.wait_for_end(30s)) << "the output task never ended";
            }
            return test::without_stamps(test::read_file(sidecar_log_path()));
        }

        /// A shell script as the sidecar; "$d" is the resource folder, where "ready" is a FIFO the test reads.
        void install_sidecar(std::string_view body)
        {
            auto program = resources / "quillmere-runtime";
            test::write_file(program, "#!/bin/sh\nd=$(dirname \"$0\")\n" + std::string(body));
            fs::permissions(program, fs::perms::owner_all);
            // A FIFO makes both sides meet: the script's redirection blocks until the test opens
            // it for reading, and the test blocks until the script opens it for writing.
            ASSERT_EQ(::mkfifo((resources / "ready").c_str(), 0600), 0);
        }

        /// Waits until the sidecar writes to its FIFO, and gives what it wrote.
        std::string read_ready() const { return test::read_file(resources / "ready"); }

        void configure()
        {
            shell = std::make_unique<HeadlessShell>();
            // Tests that change the environment map do so before this call, because this is where
            // it is handed to the program.
            app = configure_shell(*shell, CommandHandlers {}, test::fake_environment(environment));
        }

        /// Configures and starts the program; returns once the set-up hook has run.
        void start()
        {
            // A test that has to prepare the shell calls configure() itself beforehand. After
            // close_and_finish() the shell is gone, so the next start() builds a new program on
            // the same folders.
            if (!shell)
                configure();
            ASSERT_TRUE(shell->start(
                run_event_handler(*app), AppContext {}, AppDirectories { .resource_dir = resources.path() }));
            // The barrier: when this empty call returns, the hook is over and setup_error is
            // final.
            ASSERT_TRUE(shell->on_main_thread([] {}));
        }

        // The process held here is the keeper that the runtime runs under, not the script itself.
        // Empty means that no sidecar is held at the moment.
        std::optional<pid_t> sidecar_pid()
        {
            auto const& child = app->sidecar.lock().value()->child;
            return child ? std::optional(child->pid()) : std::nullopt;
        }

        /// Closes the window and waits until the program, and the sidecar's output task, have ended.
        int close_and_finish()
        {
            shell->close_main_window();
            int code = shell->wait_for_exit();
            EXPECT_FALSE(sidecar_pid());
            // Only the shell is dropped. The app stays, so that its output task can be waited for
            // here and again in sidecar_log().
            shell.reset();
            EXPECT_TRUE(app->sidecar_output.wait_for_end(30s)) << "the output task never ended";
            return code;
        }

        // NB: first, so that the log the program attached is detached after everything else is gone.
        test::QuietLog quiet_log;
        test::TempDir home;
        test::TempDir resources;
        // Declared after home, whose path it needs for its first value.
        std::map<std::string, std::string> environment { { "HOME", home.path() } };
        std::unique_ptr<HeadlessShell> shell;
        std::unique_ptr<App> app;
    };

    TEST_F(Sidecar, StartsWithItsFoldersPortAndEnvironment)
    {
        test::TempDir elsewhere;
        // Set for the program, not for the sidecar: the shell's log should move to this folder
        // while the sidecar is still told the default one.
        environment["QUILLMERE_LOG_DIR"] = elsewhere.path();
        // Inherited variables of the same names must not reach the sidecar.
        for (auto name : { "QUILLMERE_DATA_DIR", "QUILLMERE_LOG_DIR", "QUILLMERE_CLAMAV_DIR", "QUILLMERE_CLAMAV_DB_DIR",
                 "QUILLMERE_RUNTIME_PORT" })
            ::setenv(name, "/inherited", 1);
        ::setenv("QM_TEST_INHERITED", "kept", 1);
        install_sidecar(R"sh(
        { for name in DATA_DIR LOG_DIR CLAMAV_DIR CLAMAV_DB_DIR RUNTIME_PORT; do
            eval "printf '%s=%s\n' $name \"\$QUILLMERE_$name\""
          done
          printf 'args=%s\ncwd=%s\ninherited=%s\n' "$#" "$(pwd)" "$QM_TEST_INHERITED"
        } > "$d/ready"
        exec sleep 1000)sh");
        // The script prints all its lines within one brace group, so they reach the FIFO as one
        // message. Its final exec turns the shell into the sleep, which stays until it is killed.
        start();
        EXPECT_EQ(shell->setup_error, std::nullopt);
        std::string seen = read_ready();

        // None of the five variables may read "/inherited", while the unrelated variable must come
        // through. The sidecar also gets no arguments and keeps the working folder of the test.
        EXPECT_EQ(seen,
            "DATA_DIR=" + data_dir().string()
                + "\n"
                  "LOG_DIR="
                + (data_dir() / "logs").string()
                + "\n"
                  "CLAMAV_DIR="
                + (resources / "clamav").string()
                + "\n"
                  "CLAMAV_DB_DIR="
                + (data_dir() / "runtime" / "clamav-db").string()
                + "\n"
                  "RUNTIME_PORT=8767\n"
                  "args=0\n"
                  "cwd="
                + fs::current_path().string()
                + "\n"
                  "inherited=kept\n");
        EXPECT_TRUE(fs::is_directory(data_dir() / "logs"));
        EXPECT_TRUE(fs::is_directory(data_dir() / "runtime" / "clamav-db"));
        EXPECT_FALSE(fs::exists(resources / "clamav")) << "the ClamAV folder is only named";
        // The log-directory override moves the shell's own log only.
        EXPECT_TRUE(fs::exists(sidecar_log_path()));
        EXPECT_FALSE(fs::exists(elsewhere / "runtime-sidecar.log"));
        EXPECT_TRUE(fs::exists(elsewhere / "quillmere-desktop.log"));

        EXPECT_EQ(close_and_finish(), 0);
        EXPECT_EQ(sidecar_log(), KILLED);
    }

    TEST_F(Sidecar, EveryRunAppendsToTheSameLogCountingFromItsOwnStart)
    {
        // The greeting is printed before the FIFO is written, so it is already in the output pipe
        // when the test goes on to close the program.
        install_sidecar("printf 'hello\\n'; echo > \"$d/ready\"; exec sleep 1000");
        for (int run = 0; run < 2; ++run) {
            start();
            read_ready();
            EXPECT_EQ(close_and_finish(), 0);
        }
        std::string run_entries = "[+T] [stdout] hello\n" + std::string(KILLED);
        EXPECT_EQ(sidecar_log(), run_entries + run_entries);
        auto seconds = test::stamps(test::read_file(sidecar_log_path()));
        // Each run leaves two entries, the greeting and the termination, so indices 0 and 2 are
        // the greetings of the first and the second run.
        ASSERT_EQ(seconds.size(), 4u);
        // Generous bounds: each run's clock starts again near zero.
        EXPECT_LT(seconds[0], 5.0);
        EXPECT_LT(seconds[2], 5.0);
    }

    TEST_F(Sidecar, MissingProgramFailsTheSetUpAfterCreatingTheLog)
    {
        start();
        // No script was installed, only the keeper is there, and yet the error names the runtime's
        // program: the failed start behind the keeper is reported back to the set-up.
        EXPECT_EQ(shell->setup_error,
            "execve(" + (resources / "quillmere-runtime").string() + "): No such file or directory (os error 2)");
        EXPECT_FALSE(sidecar_pid());
        EXPECT_TRUE(fs::exists(sidecar_log_path()));
        EXPECT_EQ(close_and_finish(), 0);
        // The log was opened before the start was tried, but no process ever ran, so it has no
        // termination entry either.
        EXPECT_EQ(test::read_file(sidecar_log_path()), "");
    }

    TEST_F(Sidecar, FolderThatCannotBeCreatedStopsTheSetUpBeforeTheStart)
    {
        install_sidecar("exec sleep 1000");
        // A plain file where the folder should be makes its creation fail with "Not a directory".
        test::write_file(data_dir() / "logs", "a file in the way");
        // The shell's own log would go to the blocked folder by default, so it is sent elsewhere.
        environment["QUILLMERE_LOG_DIR"] = (resources / "shell-logs").string();
        start();
        EXPECT_EQ(shell->setup_error,
            "Unable to create " + (data_dir() / "logs").string() + ": Not a directory (os error 20)");
        EXPECT_FALSE(sidecar_pid());
        EXPECT_FALSE(fs::exists(data_dir() / "runtime")) << "the second folder is not attempted";
        EXPECT_EQ(close_and_finish(), 0);
    }

    TEST_F(Sidecar, UnwritableLogDoesNotStopTheStart)
    {
        fs::create_directories(sidecar_log_path()); // a folder where the file should be
        install_sidecar("printf 'hello\\n'; echo > \"$d/ready\"; exec sleep 1000");
        environment["QUILLMERE_LOG_DIR"] = (resources / "shell-logs").string();
        start();
        EXPECT_EQ(shell->setup_error, std::nullopt);
        EXPECT_TRUE(sidecar_pid());
        read_ready();
        EXPECT_EQ(close_and_finish(), 0);
        std::string shell_log = test::read_file(resources / "shell-logs" / "quillmere-desktop.log");
        EXPECT_NE(shell_log.find("[app_lib][INFO] Runtime: hello\n"), std::string::npos) << shell_log;
        // The sidecar's line arrives with its own newline, which must not be doubled in the
        // record.
        EXPECT_EQ(shell_log.find("[app_lib][INFO] Runtime: hello\n\n"), std::string::npos) << shell_log;
    }

    TEST_F(Sidecar, MainWindowGetsTheLargeIcon)
    {
        install_sidecar("exec sleep 1000");
        start();
        EXPECT_EQ(shell->setup_error, std::nullopt);
        ASSERT_EQ(shell->window_icons.size(), 1u);
        EXPECT_EQ(shell->window_icons[0].label, "main");
        std::string_view png = shell->window_icons[0].png;
        EXPECT_EQ(png, MAIN_WINDOW_ICON_PNG);
        // PNG signature, then the header: width and height 512, 8 bits per channel, colour type 6 (RGBA).
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
        // Offset 12 skips the signature and the chunk's length; 17 bytes are the type and its
        // data. Sizes are big-endian, so 00 00 02 00 is 512. The length is given because the
        // literal holds zero bytes, at which the view would otherwise end.
        EXPECT_EQ(png.substr(12, 17), std::string_view("IHDR\0\0\x02\0\0\0\x02\0\x08\x06\0\0\0", 17));
        EXPECT_EQ(close_and_finish(), 0);
    }

    TEST_F(Sidecar, NoMainWindowMeansNoIcon)
    {
        install_sidecar("exec sleep 1000");
        configure();
        // Done between configure() and start(), because the hook that looks for the window runs
        // during the start.
        shell->remove_main_window();
        start();
        EXPECT_EQ(shell->setup_error, std::nullopt);
        EXPECT_TRUE(shell->window_icons.empty());
        EXPECT_TRUE(sidecar_pid());
        EXPECT_EQ(close_and_finish(), 0);
    }

    // Set-up errors end the program; a sidecar left behind would keep the runtime's port.
    TEST_F(Sidecar, IconFailureStopsTheStartedSidecarBeforeFailing)
    {
        install_sidecar("exec sleep 1000");
        configure();
        shell->fail_next_window_icon = "Unable to decode the icon";
        start();
        EXPECT_EQ(shell->setup_error, "Unable to decode the icon");
        EXPECT_FALSE(sidecar_pid());
        EXPECT_EQ(close_and_finish(), 0);
        // The termination entry proves that the sidecar had been started and was then stopped, not
        // that the failure came before it.
        EXPECT_EQ(sidecar_log(), KILLED);
    }

    TEST_F(Sidecar, SidecarThatCannotBeKeptIsEndedAtOnce)
    {
        install_sidecar("exec sleep 1000");
        configure();
        // An exception that leaves while the guard is held breaks the mutex around the sidecar's
        // state, so the hook can start a process but has no place to keep it.
        EXPECT_THROW(
            {
                auto broken = app->sidecar.lock();
                throw std::runtime_error("failed while holding the state");
            },
            std::runtime_error);
        start();
        EXPECT_EQ(shell->setup_error, std::nullopt);
        // The steps are written out because close_and_finish() calls sidecar_pid(), which needs
        // the lock that was just broken.
        shell->close_main_window();
        EXPECT_EQ(shell->wait_for_exit(), 0);
        shell.reset();
        EXPECT_EQ(sidecar_log(), KILLED);
    }

    TEST_F(Sidecar, StopEndsTheWholeTreeOnce)
    {
        // A child in the sidecar's group, and a grandchild that starts a session of its own.
        install_sidecar(R"sh(
        sleep 1000 &
        sh -c 'setsid sh -c "echo $1 \$PPID \$\$ > \"$2/ready\"; exec sleep 1000" & exec sleep 1000' sh "$!" "$d" &
        wait)sh");
        start();
        pid_t sidecar = sidecar_pid().value();
        // The script hands the pid of its first sleep and the folder to a second shell. The
        // escaped variables are expanded only in the innermost shell, which prints its parent's
        // pid and its own. Both shells then become sleeps through exec and keep those pids, so the
        // three numbers name processes that are still running.
        std::istringstream announced(read_ready());
        pid_t child, parent, detached;
        announced >> child >> parent >> detached;
        // Leading its own session puts the grandchild outside the sidecar's process group, so a
        // signal to that group alone would miss it.
        ASSERT_EQ(::getsid(detached), detached);

        ASSERT_TRUE(shell->on_main_thread([&] { stop_runtime_sidecar(*app); }));
        test::expect_ended(sidecar, "sidecar");
        test::expect_ended(child, "child");
        test::expect_ended(parent, "parent");
        test::expect_ended(detached, "detached grandchild");
        EXPECT_FALSE(sidecar_pid());
        // Nothing left to stop: neither a second call nor the exit does anything.
        ASSERT_TRUE(shell->on_main_thread([&] { stop_runtime_sidecar(*app); }));
        EXPECT_EQ(close_and_finish(), 0);
        // One termination entry in all, although the stop was called twice and the exit followed.
        EXPECT_EQ(sidecar_log(), KILLED);
    }

    // Daemons that left the runtime's tree entirely (own session, parent gone),
    // one of them with a cleared environment, still end with the runtime; a
    // child of the shell's own (as the web view's helpers are) does not.
    TEST_F(Sidecar, StopEndsDaemonsThatDoubleForkedAwayFromTheRuntime)
    {
        install_sidecar(R"sh(
        sh -c 'setsid sh -c "echo \$\$ > \"$1/daemon\"; exec sleep 1000" &' sh "$d"
        env -i /bin/sh -c '/usr/bin/setsid /bin/sh -c "echo \$\$ > \"$1/envless\"; exec /bin/sleep 1000" &' sh "$d"
        until [ -s "$d/daemon" ] && [ -s "$d/envless" ]; do sleep 0.01; done
        echo > "$d/ready"
        exec sleep 1000)sh");
        // The bystander is a direct child of the test's process and not under the keeper. It shows
        // that the stop picks out the runtime's processes and does not end every child of the
        // shell.
        auto bystander
            = spawn_child({ .executable = "/bin/sleep", .arguments = { "1000" }, .environment = environment_with({}) });
        ASSERT_TRUE(bystander) << bystander.error();
        start();
        read_ready();
        pid_t keeper = sidecar_pid().value();
        pid_t daemon = std::stoi(test::read_file(resources / "daemon"));
        pid_t envless = std::stoi(test::read_file(resources / "envless"));
        // A daemon changes parents only when the shell between has exited, which may be after it
        // wrote its pid. The test waits until both belong to the keeper, so that the stop meets
        // them as orphans.
        for (pid_t pid : { daemon, envless }) {
            ASSERT_TRUE(test::poll_until(
                std::chrono::steady_clock::now() + 30s, [&] { return test::parent_of(pid) == keeper; }))
                << pid << " was never re-parented within the keeper's tree";
        }

        EXPECT_EQ(close_and_finish(), 0);
        // No state at all means that the process is gone altogether; one that had ended but was
        // not yet reaped would still have a state.
        EXPECT_EQ(test::process_state(daemon), std::nullopt) << "the daemon was ended and reaped";
        EXPECT_EQ(test::process_state(envless), std::nullopt)
            << "the daemon without an environment was ended and reaped";
        // The daemons held the sidecar's output pipes; the output task records the sidecar's end all the same.
        EXPECT_EQ(sidecar_log(), KILLED);
        // The bystander has to outlive the program, and is then killed here so that its sleep does
        // not outlast the test.
        EXPECT_FALSE(test::has_ended(bystander->child.pid()));
        ::kill(bystander->child.pid(), SIGKILL);
    }

    TEST_F(Sidecar, RestartStartsAStoppedSidecarAgainAsItWasStarted)
    {
        install_sidecar("echo \"$QUILLMERE_RUNTIME_PORT\" > \"$d/ready\"; exec sleep 1000");
        configure();
        // Before the first start there is nothing to repeat, so a restart succeeds and does
        // nothing.
        ASSERT_TRUE(restart_runtime_sidecar(*app));
        EXPECT_FALSE(sidecar_pid()) << "a sidecar that never started is not started";
        start();
        EXPECT_EQ(read_ready(), "8767\n");
        pid_t first = sidecar_pid().value();
        ASSERT_TRUE(restart_runtime_sidecar(*app));
        EXPECT_EQ(sidecar_pid(), first) << "a running sidecar is left alone";

        stop_runtime_sidecar(*app);
        ASSERT_TRUE(restart_runtime_sidecar(*app));
        // The FIFO gives a second message only if a new process ran the script, and the port shows
        // that it got the same environment as the first.
        EXPECT_EQ(read_ready(), "8767\n");
        EXPECT_TRUE(sidecar_pid());
        EXPECT_EQ(close_and_finish(), 0);
        // One entry for each of the two processes, both in the same log.
        EXPECT_EQ(sidecar_log(), std::string(KILLED) + std::string(KILLED));
    }

    TEST_F(Sidecar, StopBeforeAnInstallerPausesEvenWithNothingToStop)
    {
        install_sidecar("exec sleep 1000");
        start();
        std::vector<std::pair<std::chrono::milliseconds, bool>> pauses;
        // Passed in place of a real wait, this notes the length asked for and whether a sidecar
        // was still held at that moment, so the order of stop and pause can be checked without
        // spending the time.
        auto record_pause
            = [&](std::chrono::milliseconds pause) { pauses.emplace_back(pause, sidecar_pid().has_value()); };
        stop_sidecar_before_exit(*app, record_pause);
        // Nothing is left to stop by now, and still the pause must be asked for again.
        stop_sidecar_before_exit(*app, record_pause);
        // Each call pauses 750 ms, after the sidecar is gone.
        EXPECT_EQ(
            pauses, (std::vector<std::pair<std::chrono::milliseconds, bool>> { { 750ms, false }, { 750ms, false } }));
        EXPECT_EQ(close_and_finish(), 0);
        EXPECT_EQ(sidecar_log(), KILLED);
    }

    TEST_F(Sidecar, ExitAskedForWithACodeStopsTheSidecar)
    {
        install_sidecar("exec sleep 1000");
        start();
        shell->request_exit(0);
        EXPECT_EQ(shell->wait_for_exit(), 0);
        // A single exit request, followed by Exit, shows that the request was not held back.
        EXPECT_EQ(shell->delivered_events,
            (std::vector { RunEvent::Kind::Ready, RunEvent::Kind::ExitRequested, RunEvent::Kind::Exit }));
        EXPECT_FALSE(sidecar_pid());
        shell.reset();
        EXPECT_EQ(sidecar_log(), KILLED);
    }

    // The handler on its own: which events stop a sidecar and whether the exit goes on.
    TEST(OnRunEvent, ExitRequestAndExitStopTheSidecarOtherEventsDoNot)
    {
        struct Case {
            RunEvent event;
            bool stops;
        };
        // The loop copies each event, because the handler takes one that it may mark as prevented.
        for (auto [event, stops] :
            { Case { RunEvent::exit_requested(std::nullopt), true }, Case { RunEvent::exit_requested(0), true },
                Case { RunEvent::exit(), true }, Case { RunEvent::ready(), false } }) {
            HeadlessShell shell;
            test::TempDir data_home;
            // The App is built directly, without configure_shell, so no hook starts a sidecar and
            // the only one is the process put in below.
            App app(shell,
                AppServices {
                    .http = nullptr, .app_data_dir = data_home / "app", .version = "0.2.78", .updater_settings = {} });
            auto spawned
                = test::spawn_under_keeper({ .executable = "/bin/sleep", .arguments = { "1000" }, .environment = {} });
            ASSERT_TRUE(spawned) << spawned.error();
            // The pid is noted before the child is moved into the app's state, as it is needed
            // after the handler may have emptied that state.
            pid_t pid = spawned->child.pid();
            app.sidecar.lock().value()->child = std::move(spawned->child);

            ExitHandling handling;
            on_run_event(app, handling, event);

            EXPECT_FALSE(event.exit_prevented());
            // The exit goes on at once in all four cases, with no attempt to install an update on
            // the way out.
            EXPECT_FALSE(handling.update_on_exit_attempted);
            EXPECT_EQ(test::has_ended(pid), stops);
            EXPECT_EQ(app.sidecar.lock().value()->child.has_value(), !stops);
            // After Ready the sleep is still running and would go on for 1000 seconds, so the test
            // stops it itself.
            if (!stops)
                stop_runtime_sidecar(app);
        }
    }

}
}

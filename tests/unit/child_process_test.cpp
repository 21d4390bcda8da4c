/*
 * Starts real programs, for the most part small shell scripts, and checks what arrives on their
 * event channel and what is left of them afterwards. `run` spawns a script and `collect` sorts its
 * events until the channel closes. The handle on the child and the channel are separate, so a test
 * can release or kill the one and go on reading the other. The keeper cases put a process between
 * the test and the program, and read with a time limit so that a channel that stays open becomes a
 * failure and not a hang.
 */
#include "platform/os/child_process.h"
#include "platform/os/environment.h"
#include "platform/os/tree_cgroup.h"
#include "support/process_helpers.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace qm {
namespace {

    namespace fs = std::filesystem;

    // The default environment is put together at each call, so it reflects the variables the test
    // process has at that moment.
    SpawnOptions shell_script(std::string script, std::vector<std::string> environment = environment_with({}))
    {
        return SpawnOptions {
            .executable = "/bin/sh",
            .arguments = { "-c", std::move(script) },
            .environment = std::move(environment),
        };
    }

    struct Output {
        std::vector<std::string> stdout_lines;
        std::vector<std::string> stderr_lines;
        std::vector<std::string> errors;
        std::optional<ChildTermination> termination;
        bool termination_was_last { false };
    };

    Output collect(ChildEvents& events)
    {
        Output output;
        auto all = test::drain_events(events);
        for (auto const& event : all) {
            // Sorting by stream keeps the order within stdout and within stderr, but not the order
            // between the two.
            if (auto const* line = std::get_if<OutputLine>(&event))
                (line->stream == OutputStream::Stdout ? output.stdout_lines : output.stderr_lines)
                    .push_back(line->bytes);
            else if (auto const* failure = std::get_if<ChildError>(&event))
                output.errors.push_back(failure->text);
            else
                output.termination = std::get<ChildTermination>(event);
        }
        // Taken from the unsorted list, since the sorted output no longer tells whether something
        // followed the termination.
        output.termination_was_last = !all.empty() && std::holds_alternative<ChildTermination>(all.back());
        return output;
    }

    Output run(SpawnOptions const& options)
    {
        auto spawned = spawn_child(options);
        EXPECT_TRUE(spawned) << spawned.error();
        // `spawned` lives until `collect` is done, so the child's handle is held, and its standard
        // input stays open, while the output is read.
        return collect(*spawned->events);
    }

    using Lines = std::vector<std::string>;

    TEST(SpawnChild, DeliversEachStreamLineByLineThenTheTermination)
    {
        // Lines arrive as raw bytes with their endings: "\r\n" is kept, an empty line is a line,
        // the byte \377 passes unchanged, and "last" is delivered although no line break ends it.
        auto output = run(shell_script(R"(printf 'one\ntwo\r\n\nbad\377x\n'; printf 'oops\r' >&2; printf 'last')"));
        EXPECT_EQ(output.stdout_lines, (Lines { "one\n", "two\r\n", "\n", "bad\377x\n", "last" }));
        EXPECT_EQ(output.stderr_lines, (Lines { "oops\r" }));
        EXPECT_TRUE(output.errors.empty());
        ASSERT_TRUE(output.termination);
        EXPECT_EQ(output.termination->code, 0);
        EXPECT_EQ(output.termination->signal, std::nullopt);
        EXPECT_TRUE(output.termination_was_last);
    }

    // The background job inherits the output pipe and so keeps it open after `exit 7`. Inside it
    // `$$` still names the outer shell, and the loop waits for state Z of that process. Were the
    // child reaped before its output ended, that state could no longer be read and the loop would
    // not end.
    TEST(SpawnChild, TerminationWaitsForOutputOfADescendantThatOutlivesTheChild)
    {
        // The background job writes only once the program itself has ended (a zombie still held by the launcher).
        auto output = run(shell_script(
            "( while [ \"$(cut -d' ' -f3 /proc/$$/stat)\" != Z ]; do :; done; printf 'late\\n' ) & exit 7"));
        EXPECT_EQ(output.stdout_lines, (Lines { "late\n" }));
        ASSERT_TRUE(output.termination);
        EXPECT_EQ(output.termination->code, 7);
        EXPECT_TRUE(output.termination_was_last);
    }

    TEST(SpawnChild, ReportsTheSignalThatEndedTheChild)
    {
        auto output = run(shell_script("kill -TERM $$"));
        ASSERT_TRUE(output.termination);
        // A child ended by a signal has no exit code; the two fields exclude each other.
        EXPECT_EQ(output.termination->code, std::nullopt);
        EXPECT_EQ(output.termination->signal, SIGTERM);
    }

    TEST(SpawnChild, ArgumentsAndEnvironmentAreExactlyThoseGiven)
    {
        // The argument after the script becomes `$0`, which shows that the list is passed on in
        // order. `${HOME-unset}` prints "unset" because the given environment replaces the
        // parent's and is not merged with it.
        auto output = run(SpawnOptions {
            .executable = "/bin/sh",
            .arguments = { "-c", "printf '%s|%s|%s\\n' \"$0\" \"$ONLY\" \"${HOME-unset}\"", "zero" },
            .environment = { "ONLY=this" },
        });
        EXPECT_EQ(output.stdout_lines, (Lines { "zero|this|unset\n" }));
    }

    TEST(SpawnChild, ChildLeadsItsOwnGroupWithCleanDescriptorsAndSignals)
    {
        // The shell ignores SIGPIPE and has descriptors open without close-on-exec; the child must see neither.
        auto previous = std::signal(SIGPIPE, SIG_IGN);
        test::TempDir folder;
        int leaked = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
        // Numbers 0 to 2 are expected in the child's listing anyway; from 3 on, a leaked
        // descriptor would show up there as an extra line.
        ASSERT_GE(leaked, 3);

        // NB: glibc leaves its two internal real-time signals ignored in every spawned program; only 1 to 31 count.
        auto spawned
            = spawn_child(shell_script("cut -d' ' -f5 /proc/$$/stat; "
                                       "echo $(( 0x$(sed -n 's/^SigIgn:\\t//p' /proc/$$/status) & 0x7fffffff )); "
                                       "ls /proc/$$/fd; [ -p /dev/stdin ] && echo pipe"));
        ::close(leaked);
        // Put back before the next ASSERT, which could leave the test early with SIGPIPE still
        // ignored for the tests that follow.
        std::signal(SIGPIPE, previous);
        ASSERT_TRUE(spawned) << spawned.error();
        pid_t pid = spawned->child.pid();
        auto output = collect(*spawned->events);

        EXPECT_EQ(output.stdout_lines, (Lines { std::to_string(pid) + "\n", "0\n", "0\n", "1\n", "2\n", "pipe\n" }));
    }

    TEST(SpawnChild, HoldingTheChildKeepsItsIdReservedAndItsInputOpen)
    {
        auto spawned = spawn_child(shell_script("read line; echo \"read:$?\""));
        ASSERT_TRUE(spawned) << spawned.error();
        pid_t pid = spawned->child.pid();
        // A shared pointer of its own, so the channel can still be read once the child has been
        // released.
        auto events = spawned->events;

        // Moved into an optional so that `reset` can release the child at a chosen moment, ahead
        // of the end of the scope.
        std::optional<ChildProcess> child = std::move(spawned->child);
        // Releasing the child closes the standard input that kept `read` waiting.
        child.reset();
        auto output = collect(*events);
        // `read` ends with status 1 at the end of its input, which proves that it was the closed
        // pipe that woke it.
        EXPECT_EQ(output.stdout_lines, (Lines { "read:1\n" }));
        EXPECT_EQ(output.termination->code, 0);
        EXPECT_EQ(test::process_state(pid), std::nullopt);

        auto ended = spawn_child(shell_script("exit 0"));
        ASSERT_TRUE(ended) << ended.error();
        collect(*ended->events);
        // The id is read while the child is held, since after the release there is nothing left to
        // ask for it.
        pid_t ended_pid = ended->child.pid();
        // Ended and no longer waited for, yet its id cannot go to another process while held.
        EXPECT_EQ(test::process_state(ended_pid), 'Z');
        child = std::move(ended->child);
        child.reset();
        // The release reaps the ended child, so its entry is gone and the id is free again.
        EXPECT_EQ(test::process_state(ended_pid), std::nullopt);
    }

    TEST(SpawnChild, ProgramThatCannotStartIsAnError)
    {
        test::TempDir folder;
        auto missing = folder / "quillmere-runtime";
        // A failed start comes back from `spawn_child` itself, not as an event, so the caller gets
        // no child and no channel to wait on.
        auto result = spawn_child({ .executable = missing, .arguments = {}, .environment = {} });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "execve(" + missing.string() + "): No such file or directory (os error 2)");

        auto not_executable = folder / "data.txt";
        // The file exists and begins like a script but has not been made executable, which gives a
        // different error from a missing file.
        test::write_file(not_executable, "#!/bin/sh\n");
        result = spawn_child({ .executable = not_executable, .arguments = {}, .environment = {} });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "execve(" + not_executable.string() + "): Permission denied (os error 13)");
    }

    // The events until the channel closes, when that comes within `limit`; a test that fails otherwise, after
    // `unblock` has let the channel close.
    std::optional<Output> collect_within(
        std::shared_ptr<ChildEvents> events, std::chrono::seconds limit, std::function<void()> const& unblock)
    {
        // The lambda holds its own shared pointer, so the channel stays alive for as long as the
        // other thread reads it.
        auto collected = std::async(std::launch::async, [events] { return collect(*events); });
        if (collected.wait_for(limit) == std::future_status::ready)
            return collected.get();
        // `unblock` must really lead to the channel closing: the wait below has no limit, and a
        // future from `std::async` would wait in its destructor too.
        unblock();
        collected.wait();
        return std::nullopt;
    }

    // A process outside the keeper's tree may hold the keeper's output pipe (here the test itself): once the
    // keeper has ended, what the pipe holds is delivered and the termination follows, whoever holds it still.
    TEST(SpawnChild, KeepersEndComesWithoutWaitingForWhoeverStillHoldsItsOutput)
    {
        struct Case {
            char const* name;
            int signal; // 0: the keeper's input closes, as when the shell lets go of it
        };
        for (auto const& [name, signal] : { Case { "input closed", 0 }, Case { "keeper killed", SIGKILL } }) {
            auto spawned = test::spawn_under_keeper(shell_script("echo started; exec /bin/sleep 1000"));
            ASSERT_TRUE(spawned) << spawned.error();
            // Taking the first line shows that the program runs under the keeper. It also removes
            // "started" from the channel, which is why the output further down holds "held" alone.
            auto started = spawned->events->receive();
            ASSERT_TRUE(started && std::holds_alternative<OutputLine>(*started)) << name;
            pid_t keeper = spawned->child.pid();
            // Opening the keeper's descriptor 1 through /proc gives the test a write end of the
            // same pipe, so the pipe does not reach its end when the keeper does.
            UniqueFd held(::open(("/proc/" + std::to_string(keeper) + "/fd/1").c_str(), O_WRONLY | O_CLOEXEC));
            ASSERT_TRUE(held) << name;
            // Written while the keeper still runs, so the line is already in the pipe when the
            // keeper ends and must not be dropped.
            ASSERT_EQ(::write(held.get(), "held\n", 5), 5);

            if (signal != 0)
                ::kill(keeper, signal);
            else
                spawned->child.close_input();
            auto output = collect_within(spawned->events, std::chrono::seconds(10), [&] { held.reset(); });
            ASSERT_TRUE(output) << name << ": no termination while the pipe is held";
            EXPECT_EQ(output->stdout_lines, (Lines { "held\n" })) << name;
            ASSERT_TRUE(output->termination) << name;
            // The termination names SIGKILL in both rows, also where the test merely closed the
            // input and sent no signal.
            EXPECT_EQ(output->termination->signal, SIGKILL) << name;
            EXPECT_TRUE(output->termination_was_last) << name;
        }
    }

    // A keeper that could not end its tree, here one that is killed and keeps nothing in hand itself: the cgroup
    // it was started in ends what it left, and the termination follows.
    TEST(SpawnChild, KilledKeeperLeavesNothingOfItsCgroupRunning)
    {
        // A trial run: where the process may not make a cgroup, nothing would end the daemon, so
        // the case is skipped and does not fail.
        if (!TreeCgroup::make("probe")) {
            GTEST_SKIP() << "this process may make no cgroup of its own";
        }
        test::TempDir folder;
        auto keeper = folder / "plain-keeper";
        // Closes the start report, as a keeper does once its program runs, and starts a daemon that detaches.
        test::write_file(keeper, R"(#!/bin/sh
exec 3>&-
/usr/bin/env -i /bin/sh -c '/usr/bin/setsid /bin/sh -c "echo \"daemon \$\$\"; exec /bin/sleep 1000" &'
exec /bin/sleep 1000
)");
        // The script is run as a program of its own, so it needs the execute permission.
        fs::permissions(keeper, fs::perms::owner_all);
        auto spawned = spawn_child({ .executable = "/bin/true", .arguments = {}, .environment = {}, .keeper = keeper });
        ASSERT_TRUE(spawned) << spawned.error();
        auto announced = spawned->events->receive();
        ASSERT_TRUE(announced && std::holds_alternative<OutputLine>(*announced));
        // The shell prints its id and then turns into `sleep` through exec, so the id stays that
        // of the daemon. The prefix is cut off and `stoi` stops at the line break.
        pid_t daemon = std::stoi(std::get<OutputLine>(*announced).bytes.substr(std::string_view("daemon ").size()));
        // Until the processes between them have ended, the daemon still descends from the keeper.
        // Killing the keeper before that would not show that a detached process is ended too.
        ASSERT_TRUE(test::poll_until(std::chrono::steady_clock::now() + std::chrono::seconds(30), [&] {
            return test::parent_of(daemon) != std::nullopt && !test::descends_from(daemon, spawned->child.pid());
        })) << "the daemon never left the keeper's tree";

        ::kill(spawned->child.pid(), SIGKILL);
        // Should the channel stay open, killing the daemon closes the output it inherited and lets
        // the reading thread finish.
        auto output = collect_within(spawned->events, std::chrono::seconds(10), [&] { ::kill(daemon, SIGKILL); });
        ASSERT_TRUE(output) << "no termination while the daemon runs";
        EXPECT_EQ(output->termination->signal, SIGKILL);
        // The termination can arrive a moment before the daemon's end can be seen, so that is
        // waited for.
        EXPECT_TRUE(test::poll_until(
            std::chrono::steady_clock::now() + std::chrono::seconds(10), [&] { return test::has_ended(daemon); }));
        test::expect_ended(daemon, "the daemon of the killed keeper");
    }

    TEST(EnvironmentWith, OverridesReplaceInheritedVariablesOfTheSameName)
    {
        ::setenv("QM_TEST_INHERITED", "old", 1);
        ::setenv("QM_TEST_KEPT", "kept", 1);
        // The entries are a copy made here, so removing the variables from the test's own
        // environment does not change them.
        auto entries = environment_with({ { "QM_TEST_INHERITED", "new" }, { "QM_TEST_ADDED", "a=b" } });
        ::unsetenv("QM_TEST_INHERITED");
        ::unsetenv("QM_TEST_KEPT");

        auto count = [&](std::string_view entry) { return std::ranges::count(entries, entry); };
        EXPECT_EQ(count("QM_TEST_INHERITED=new"), 1);
        EXPECT_EQ(count("QM_TEST_INHERITED=old"), 0);
        EXPECT_EQ(count("QM_TEST_KEPT=kept"), 1);
        ASSERT_GE(entries.size(), 2u);
        // Overrides stand at the end in the order given. The old entry is removed and not just
        // followed by the new one, and a value may itself contain "=".
        EXPECT_EQ(entries[entries.size() - 2], "QM_TEST_INHERITED=new");
        EXPECT_EQ(entries.back(), "QM_TEST_ADDED=a=b");
    }

}
}

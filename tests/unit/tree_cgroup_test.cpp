#include "common/cgroup_paths.h"
#include "platform/os/tree_cgroup.h"
#include "support/process_helpers.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// NB: every process here is started with fork() alone and runs this file's code: none of these tests may start
// a thread.

namespace qm {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    // The names of the cgroups these tests make: no keeper's, and each test's own, so that no other test's start
    // sweeps them.
    constexpr char const* LIVE = "tree-cgroup-test-live";
    constexpr char const* LEFT = "tree-cgroup-test-left";
    constexpr char const* SAME_ID = "tree-cgroup-test-same-id";

    // The exit code of a start that could make no PID namespace.
    constexpr int NO_NAMESPACE = 77;

    pid_t wait_for(pid_t pid, int* status = nullptr)
    {
        pid_t waited;
        while ((waited = ::waitpid(pid, status, 0)) < 0 && errno == EINTR) { }
        return waited;
    }

    int exit_code_of(pid_t pid)
    {
        int status = 0;
        wait_for(pid, &status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Runs `body` as the first process of a PID namespace of its own, as the shell runs in a sandbox that shares
    // the cgroups: there every process of this one has another id or none. Answers a process whose exit code is
    // body's (NO_NAMESPACE where no namespace can be made here).
    pid_t start_in_own_pid_namespace(std::function<int()> const& body)
    {
        pid_t outer = ::fork();
        if (outer != 0)
            return outer;
        if (::unshare(CLONE_NEWPID) != 0)
            ::_exit(NO_NAMESPACE);
        pid_t first = ::fork();
        if (first == 0)
            ::_exit(body());
        // Only the body holds the ends of the test's pipes.
        ::close_range(STDERR_FILENO + 1, ~0u, 0);
        ::_exit(first < 0 ? NO_NAMESPACE : exit_code_of(first));
    }

    struct Pipe {
        UniqueFd reader;
        UniqueFd writer;
    };

    Pipe open_pipe()
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        return { UniqueFd(fds[0]), UniqueFd(fds[1]) };
    }

    std::string read_to_end(int fd)
    {
        std::string text;
        char buffer[512];
        ssize_t count;
        while ((count = ::read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))
            text.append(buffer, std::max<ssize_t>(count, 0));
        return text;
    }

    void write_text(int fd, std::string const& text)
    {
        [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
    }

    // A process that runs in the cgroup at `folder` from before its program starts, until it is killed.
    pid_t start_sleeper_in(fs::path const& folder)
    {
        UniqueFd procs(::open((folder / "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC));
        EXPECT_TRUE(procs) << folder;
        auto started = open_pipe();
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::write(procs.get(), "0", 1) != 1)
                ::_exit(1);
            ::execl("/bin/sleep", "sleep", "1000", nullptr);
            ::_exit(127);
        }
        // The pipe closes at the program's start, after the move.
        started.writer.reset();
        read_to_end(started.reader.get());
        return pid;
    }

    bool cgroups_can_be_made(char const* name) { return TreeCgroup::make(name).has_value(); }

    // A start of the shell in another PID namespace, whose sweep finds the tree of a running shell there: that
    // shell's id means nothing in the namespace, and its tree must run on all the same.
    TEST(TreeCgroup, SweepOfAStartInAnotherPidNamespaceLeavesALiveTreeRunning)
    {
        if (!cgroups_can_be_made(LIVE))
            GTEST_SKIP() << "this process may make no cgroup of its own";
        auto live = TreeCgroup::make(LIVE).value();
        pid_t member = start_sleeper_in(live.path());

        int other = exit_code_of(start_in_own_pid_namespace([] { return TreeCgroup::make(LIVE) ? 0 : 1; }));
        if (other == NO_NAMESPACE) {
            ::kill(member, SIGKILL);
            wait_for(member);
            GTEST_SKIP() << "this process may make no PID namespace";
        }
        EXPECT_EQ(other, 0) << "the other start made no cgroup";
        EXPECT_FALSE(test::has_ended(member)) << "the other start ended a running tree";
        EXPECT_TRUE(fs::exists(live.path())) << "the other start removed a running tree's cgroup";

        live.end(10s);
        EXPECT_TRUE(test::has_ended(member));
        wait_for(member);
    }

    // What a start in another PID namespace left when it was killed is ended by the next start here, although its
    // maker's id there is that of a running process here.
    TEST(TreeCgroup, NextStartEndsWhatAMakerInAnotherPidNamespaceLeft)
    {
        if (!cgroups_can_be_made(LEFT))
            GTEST_SKIP() << "this process may make no cgroup of its own";
        auto made = open_pipe();
        pid_t maker = start_in_own_pid_namespace([&made] {
            auto left = TreeCgroup::make(LEFT);
            write_text(made.writer.get(), left ? left->path().string() : "");
            // Ends as a killed maker does, without removing it.
            ::_exit(0);
            return 0;
        });
        made.writer.reset();
        fs::path left = read_to_end(made.reader.get());
        if (exit_code_of(maker) == NO_NAMESPACE)
            GTEST_SKIP() << "this process may make no PID namespace";
        ASSERT_FALSE(left.empty()) << "the start in the other namespace made no cgroup";
        ASSERT_TRUE(fs::exists(left));
        pid_t member = start_sleeper_in(left);

        auto next = TreeCgroup::make(LEFT);
        ASSERT_TRUE(next);
        EXPECT_TRUE(test::has_ended(member)) << "what the killed start left still runs";
        EXPECT_FALSE(fs::exists(left)) << "its cgroup was left";
        if (!test::has_ended(member))
            ::kill(member, SIGKILL);
        wait_for(member);
    }

    // Two starts in PID namespaces of their own have the same id there, and each gets a cgroup of its own.
    TEST(TreeCgroup, StartsOfTheSameIdInOtherPidNamespacesEachGetOne)
    {
        if (!cgroups_can_be_made(SAME_ID))
            GTEST_SKIP() << "this process may make no cgroup of its own";
        auto first_made = open_pipe();
        auto first_ends = open_pipe();
        pid_t first = start_in_own_pid_namespace([&] {
            first_ends.writer.reset();
            auto held = TreeCgroup::make(SAME_ID);
            write_text(first_made.writer.get(), held ? held->path().string() : "");
            first_made.writer.reset();
            read_to_end(first_ends.reader.get());
            return 0;
        });
        first_made.writer.reset();
        first_ends.reader.reset();
        fs::path first_path = read_to_end(first_made.reader.get());

        auto second_made = open_pipe();
        pid_t second = start_in_own_pid_namespace([&] {
            auto held = TreeCgroup::make(SAME_ID);
            write_text(second_made.writer.get(), held ? held->path().string() : "");
            return 0;
        });
        second_made.writer.reset();
        fs::path second_path = read_to_end(second_made.reader.get());
        EXPECT_TRUE(fs::exists(first_path)) << "the second start ended the first's";
        first_ends.writer.reset();
        int first_code = exit_code_of(first);
        int second_code = exit_code_of(second);
        if (first_code == NO_NAMESPACE || second_code == NO_NAMESPACE)
            GTEST_SKIP() << "this process may make no PID namespace";

        ASSERT_FALSE(first_path.empty());
        EXPECT_FALSE(second_path.empty()) << "the second start made no cgroup beside " << first_path;
        EXPECT_NE(first_path, second_path);
        EXPECT_FALSE(fs::exists(first_path)) << "a cgroup outlived its maker's orderly end";
    }

}
}

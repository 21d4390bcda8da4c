#include "platform/os/keeper.h"

#include "common/cgroup_paths.h"
#include "platform/os/process_tree.h"
#include "platform/os/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qm {

namespace {

    // Exit code for a program that could not be started, as shells use it.
    constexpr int NOT_STARTED = 127;

    // Sent when the thread that started the keeper ends. That comes first when a
    // killed parent is torn down: its descriptors, and so the end of the input,
    // only go once its memory is freed, which takes seconds on a busy machine.
    constexpr int PARENT_THREAD_ENDED = SIGUSR1;

    // Whether the parent is ending rather than only the thread that started the
    // keeper: its main thread has ended (its process ends with it), or it is gone.
    bool parent_is_ending(pid_t parent)
    {
        if (::getppid() != parent)
            return true;
        auto stat = read_process_stat(parent);
        return !stat || stat->state == 'Z' || stat->state == 'X';
    }

    // Whoever started the keeper by hand gave it no report pipe; then there is none to write or close.
    bool has_start_report() { return ::fcntl(KEEPER_START_REPORT_FD, F_GETFD) >= 0; }

    void report_start_failure(bool reporting, StartFailure::Stage stage, int error)
    {
        if (!reporting) {
            std::fprintf(stderr, "keeper: unable to start: %s\n", std::strerror(error));
            return;
        }
        StartFailure failure { .stage = stage, .error = error };
        [[maybe_unused]] auto written = ::write(KEEPER_START_REPORT_FD, &failure, sizeof failure);
    }

    struct Pipe {
        UniqueFd reader;
        UniqueFd writer;
    };

    std::optional<Pipe> open_pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) < 0)
            return std::nullopt;
        return Pipe { UniqueFd(fds[0]), UniqueFd(fds[1]) };
    }

    struct Started {
        pid_t pid;
        int error;
    };

    // Runs in the child between fork and exec: the program dies with its parent (also when the parent died
    // before the request took hold: its parent is then another) and gets the keeper's original signal mask.
    [[noreturn]] void exec_program(char** argv, sigset_t const& original_mask, pid_t parent, int report)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(NOT_STARTED);
        // A group of its own, as if the keeper were not there: what the program signals as its group is its own.
        ::setpgid(0, 0);
        ::sigprocmask(SIG_SETMASK, &original_mask, nullptr);
        ::execve(argv[0], argv, environ);
        int error = errno;
        [[maybe_unused]] auto written = ::write(report, &error, sizeof error);
        ::_exit(NOT_STARTED);
    }

    // The errno of the program's failed start, as the child reported it; nothing once the program runs.
    std::optional<int> read_report(UniqueFd const& report)
    {
        int error = 0;
        ssize_t count;
        while ((count = ::read(report.get(), &error, sizeof error)) < 0 && errno == EINTR) { }
        if (count == sizeof error)
            return error;
        return std::nullopt;
    }

    void wait_for_child(pid_t pid)
    {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }

    Started start_program(char** argv, sigset_t const& original_mask)
    {
        auto report = open_pipe();
        if (!report)
            return { -1, errno };
        pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid < 0)
            return { -1, errno };
        if (pid == 0)
            exec_program(argv, original_mask, parent, report->writer.get());
        report->writer.reset();
        if (auto failure = read_report(report->reader)) {
            wait_for_child(pid);
            return { -1, *failure };
        }
        return { pid, 0 };
    }

    // Discards what arrives on standard input; true once it has ended.
    bool input_ended()
    {
        char buffer[512];
        ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        return count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN);
    }

    // Reaps the children that have ended (orphans of the tree come here too);
    // gives the program's wait status once the program is among them.
    std::optional<int> reap_ended(pid_t program)
    {
        std::optional<int> program_status;
        int status;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0 || (pid < 0 && errno == EINTR)) {
            if (pid == program)
                program_status = status;
        }
        return program_status;
    }

    // Waits until the tree is to end; gives the program's wait status when it ended by itself.
    std::optional<int> watch(pid_t program, pid_t parent, int signals)
    {
        pollfd watched[] = {
            { .fd = STDIN_FILENO, .events = POLLIN, .revents = 0 },
            { .fd = signals, .events = POLLIN, .revents = 0 },
        };
        for (;;) {
            if (::poll(watched, std::size(watched), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return std::nullopt;
            }
            if (watched[0].revents != 0 && input_ended())
                return std::nullopt;
            if (watched[1].revents == 0)
                continue;
            signalfd_siginfo info;
            if (::read(signals, &info, sizeof info) != sizeof info)
                continue;
            if (info.ssi_signo == PARENT_THREAD_ENDED) {
                if (parent_is_ending(parent))
                    return std::nullopt;
                continue;
            }
            if (info.ssi_signo != SIGCHLD)
                return std::nullopt;
            if (auto status = reap_ended(program))
                return status;
        }
    }

    // Ends the keeper the way the program ended, so that whoever waits for the keeper learns the program's end.
    [[noreturn]] void exit_as(int status)
    {
        if (WIFSIGNALED(status)) {
            int number = WTERMSIG(status);
            rlimit no_core {};
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::signal(number, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, number);
            ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
            ::raise(number);
            ::_exit(128 + number);
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }

}

int run_keeper(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: keeper PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    // The report pipe is for the keeper's start alone: the program must not hold it open.
    bool reporting = has_start_report();
    if (reporting)
        ::fcntl(KEEPER_START_REPORT_FD, F_SETFD, FD_CLOEXEC);
    become_child_subreaper();

    sigset_t watched, original_mask;
    sigemptyset(&watched);
    for (int number : { SIGCHLD, SIGTERM, SIGINT, SIGHUP, PARENT_THREAD_ENDED })
        sigaddset(&watched, number);
    ::sigprocmask(SIG_BLOCK, &watched, &original_mask);
    UniqueFd signals(::signalfd(-1, &watched, SFD_CLOEXEC));
    if (!signals) {
        report_start_failure(reporting, StartFailure::Stage::Keeper, errno);
        return NOT_STARTED;
    }

    pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, PARENT_THREAD_ENDED);

    auto started = start_program(argv + 1, original_mask);
    if (started.pid < 0) {
        report_start_failure(reporting, StartFailure::Stage::Program, started.error);
        return NOT_STARTED;
    }
    if (reporting)
        ::close(KEEPER_START_REPORT_FD);

    // The tree's cgroup is the one the keeper started in: a descendant that moved out of it (as what the runtime
    // opens for the user does) runs on as if the user had started it.
    auto tree_cgroup = unified_cgroup_of(::getpid());
    auto status = watch(started.pid, parent, signals.get());
    end_descendants(
        [&](pid_t pid, int ended) {
            if (pid == started.pid)
                status = ended;
        },
        [&](pid_t pid) {
            auto cgroup = tree_cgroup ? unified_cgroup_of(pid) : std::nullopt;
            return cgroup && !is_within_cgroup(*cgroup, *tree_cgroup);
        });
    // NB: the program is always among the reaped; without its status the keeper itself failed.
    if (!status)
        return 1;
    exit_as(*status);
}

}

#include "platform/os/keeper.h"

#include "platform/os/process_tree.h"
#include "platform/os/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/sched.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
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

    // The program's wait status when it was killed.
    constexpr int KILLED_STATUS = SIGKILL;

    // Where the program was started: the keeper's child is the program itself, or the init of the program's
    // own PID namespace, which then reports the program's wait status on `status` and sees the keeper's end as
    // the end of `keeper_alive`, which the keeper holds for as long as it lives.
    struct Started {
        pid_t pid;
        int error;
        UniqueFd status {};
        UniqueFd keeper_alive {};
    };

    // What kept the program from running, on the report pipe that closes without one once it runs: its
    // namespace could not be made ready (then it is started without one), or it could not be executed.
    struct ProgramReport {
        bool namespace_failed;
        int error;
    };

    [[noreturn]] void report_and_exit(int report, ProgramReport what)
    {
        [[maybe_unused]] auto written = ::write(report, &what, sizeof what);
        ::_exit(NOT_STARTED);
    }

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
        report_and_exit(report, { .namespace_failed = false, .error = errno });
    }

    // What the child reported before the program could run; nothing once it runs.
    std::optional<ProgramReport> read_report(UniqueFd const& report)
    {
        ProgramReport what {};
        ssize_t count;
        while ((count = ::read(report.get(), &what, sizeof what)) < 0 && errno == EINTR) { }
        if (count == sizeof what)
            return what;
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
            return { -1, failure->error };
        }
        return { pid, 0 };
    }

    // An id map's line that maps `id` to itself alone.
    std::string one_to_one(unsigned id) { return std::to_string(id) + " " + std::to_string(id) + " 1"; }

    bool write_text(char const* path, std::string const& text)
    {
        UniqueFd file(::open(path, O_WRONLY | O_CLOEXEC));
        return file && ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // What the program's namespace needs before the program runs: this process's own user and group mapped
    // (when it made a user namespace to get the others), and a /proc of the new PID namespace, so that ids
    // read from it name the processes the program sees. Mounts of the system still reach the namespace.
    bool prepare_namespace(bool own_users, uid_t user, gid_t group)
    {
        if (own_users
            && (!write_text("/proc/self/setgroups", "deny") || !write_text("/proc/self/uid_map", one_to_one(user))
                || !write_text("/proc/self/gid_map", one_to_one(group))))
            return false;
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) == 0
            && ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
    }

    // The namespace's init's ends of the pipes it shares with the keeper.
    struct InitLines {
        int report;
        int status;
        int keeper_alive;
    };

    // The namespace's init, pid 1 in it: starts the program, reaps whatever the namespace leaves it, and
    // reports the program's wait status once the program has ended. Its own end, however it comes, ends every
    // process of the namespace; it dies with the keeper.
    [[noreturn]] void run_namespace_init(
        char** argv, sigset_t const& original_mask, bool own_users, uid_t user, gid_t group, InitLines lines)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The keeper is outside the namespace, so its id cannot be checked: its end shows as the pipe's.
        pollfd keeper { .fd = lines.keeper_alive, .events = POLLIN, .revents = 0 };
        if (::poll(&keeper, 1, 0) == 1)
            ::_exit(NOT_STARTED);
        // The start report (close-on-exec, so never the program's) is for the keeper to close; the init must not
        // hold it open.
        if (int flags = ::fcntl(KEEPER_START_REPORT_FD, F_GETFD); flags >= 0 && (flags & FD_CLOEXEC) != 0)
            ::close(KEEPER_START_REPORT_FD);
        if (!prepare_namespace(own_users, user, group))
            report_and_exit(lines.report, { .namespace_failed = true, .error = errno });

        pid_t program = ::fork();
        if (program < 0)
            report_and_exit(lines.report, { .namespace_failed = false, .error = errno });
        if (program == 0)
            exec_program(argv, original_mask, 1, lines.report);
        ::close(lines.report);
        // Only the program's tree holds the keeper's input and output pipes.
        int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
            ::dup2(nothing, fd);
        for (;;) {
            int status;
            pid_t ended = ::waitpid(-1, &status, 0);
            if (ended == program) {
                [[maybe_unused]] auto written = ::write(lines.status, &status, sizeof status);
                ::_exit(0);
            }
            if (ended < 0 && errno != EINTR)
                ::_exit(0);
        }
    }

    // fork() into new namespaces.
    pid_t clone_with(std::uint64_t flags)
    {
        clone_args args {};
        args.flags = flags;
        args.exit_signal = SIGCHLD;
        return static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof args));
    }

    // Starts the program in a PID namespace of its own whose init is the keeper's child: when that init ends,
    // however (the program ended, the keeper ended it, or the keeper was killed and took it along), the kernel
    // ends every process of the namespace, whatever it did to detach. Without the privilege to make one the
    // namespace comes with a user namespace that maps only this process's own user and group. Nothing when
    // neither can be made here.
    std::optional<Started> start_program_in_own_namespace(char** argv, sigset_t const& original_mask)
    {
        auto report = open_pipe();
        auto status = open_pipe();
        auto keeper_alive = open_pipe();
        if (!report || !status || !keeper_alive)
            return std::nullopt;
        uid_t user = ::geteuid();
        gid_t group = ::getegid();
        bool own_users = false;
        pid_t init = clone_with(CLONE_NEWPID | CLONE_NEWNS);
        if (init < 0) {
            own_users = true;
            init = clone_with(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS);
        }
        if (init < 0)
            return std::nullopt;
        if (init == 0) {
            keeper_alive->writer.reset();
            report->reader.reset();
            status->reader.reset();
            run_namespace_init(argv, original_mask, own_users, user, group,
                { .report = report->writer.get(),
                    .status = status->writer.get(),
                    .keeper_alive = keeper_alive->reader.get() });
        }
        report->writer.reset();
        status->writer.reset();
        auto failure = read_report(report->reader);
        if (!failure)
            return Started { init, 0, std::move(status->reader), std::move(keeper_alive->writer) };
        wait_for_child(init);
        if (failure->namespace_failed)
            return std::nullopt;
        return Started { -1, failure->error };
    }

    // The program's wait status once the keeper's child has ended with `child_status`.
    int program_status(Started const& started, int child_status)
    {
        if (!started.status)
            return child_status;
        int status = KILLED_STATUS;
        ::fcntl(started.status.get(), F_SETFL, O_NONBLOCK);
        return ::read(started.status.get(), &status, sizeof status) == sizeof status ? status : KILLED_STATUS;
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

    auto in_namespace = start_program_in_own_namespace(argv + 1, original_mask);
    auto started = in_namespace ? std::move(*in_namespace) : start_program(argv + 1, original_mask);
    if (started.pid < 0) {
        report_start_failure(reporting, StartFailure::Stage::Program, started.error);
        return NOT_STARTED;
    }
    if (reporting)
        ::close(KEEPER_START_REPORT_FD);

    auto status = watch(started.pid, parent, signals.get());
    end_descendants([&](pid_t pid, int ended) {
        if (pid == started.pid)
            status = ended;
    });
    if (status)
        status = program_status(started, *status);
    // NB: the program is always among the reaped; without its status the keeper itself failed.
    if (!status)
        return 1;
    exit_as(*status);
}

}

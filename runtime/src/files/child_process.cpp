/*
 * Starts a program with the streams, folder, environment and process group its options ask for. A
 * child without a cgroup goes through posix_spawnp; one with a cgroup is forked by hand, since it
 * has to join the cgroup before its program runs. Both ways give the process id or an error of the
 * same form, and the caller has to wait for a child that was started.
 */
#include "files/child_process.h"

#include "common/null_terminated.h"
#include "files/os_error.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qm {

namespace {

    // Runs in the child between fork and exec, where only async-signal-safe calls may run: the steps that
    // posix_spawn takes for the other children, with the move into the cgroup before the program runs.
    // Reports the errno of a failed step on `report`.
    [[noreturn]] void exec_in_cgroup(
        ChildProcessOptions const& child, char const* program, char* const* argv, char* const* envp, int report)
    {
        // With all signals blocked, one that arrives during the reset stays pending and meets the
        // default action once the mask is emptied before exec.
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        for (int number = 1; number < NSIG; ++number) {
            if (number != SIGKILL && number != SIGSTOP)
                ::signal(number, SIG_DFL);
        }
        // A cgroup that refuses it leaves it where the runtime is: the program is still started.
        [[maybe_unused]] auto moved = ::write(child.cgroup, "0", 1);
        // The chain stops at the first step that fails, so errno still belongs to that step when
        // it is reported.
        bool failed = (child.own_process_group && ::setpgid(0, 0) != 0)
            || (child.input >= 0 && ::dup2(child.input, STDIN_FILENO) < 0)
            || (child.output >= 0 && ::dup2(child.output, STDOUT_FILENO) < 0)
            || (!child.working_dir.empty() && ::chdir(child.working_dir.c_str()) != 0);
        if (!failed && child.discard_errors) {
            int nothing = ::open("/dev/null", O_WRONLY);
            failed = nothing < 0 || ::dup2(nothing, STDERR_FILENO) < 0;
        }
        if (!failed) {
            // Moving the report pipe to descriptor 3 lets one call close everything from 4
            // upwards.
            int kept_report = ::dup2(report, STDERR_FILENO + 1);
            ::close_range(STDERR_FILENO + 2, ~0u, 0);
            // The duplicate lacks close-on-exec, so it is set again; otherwise the program would
            // hold the pipe open and the parent would wait in its read.
            report = kept_report;
            ::fcntl(report, F_SETFD, FD_CLOEXEC);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execvpe(program, argv, envp);
        }
        // Reached when a step failed or when execvpe returned, which it does only on failure.
        int error = errno;
        [[maybe_unused]] auto written = ::write(report, &error, sizeof error);
        ::_exit(127);
    }

    Result<pid_t> start_in_cgroup(ChildProcessOptions const& child, char* const* argv, char* const* envp)
    {
        int report[2];
        // Close-on-exec makes the pipe tell the outcome: a successful exec closes it and the
        // parent reads 0 bytes, while a failed step sends its errno.
        if (::pipe2(report, O_CLOEXEC) != 0)
            return error(describe_os_error("pipe2", child.arguments.front(), errno));
        pid_t pid = ::fork();
        if (pid == 0)
            exec_in_cgroup(child, child.arguments.front().c_str(), argv, envp, report[1]);
        // Saved before close can change it. The parent's own write end must be closed before the
        // read, which would otherwise never see the end of the pipe.
        int fork_error = errno;
        ::close(report[1]);
        if (pid < 0) {
            ::close(report[0]);
            return error(describe_os_error("fork", child.arguments.front(), fork_error));
        }
        int failure = 0;
        ssize_t count;
        while ((count = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) { }
        ::close(report[0]);
        if (count != sizeof failure)
            return pid;
        // The caller gets no process id for this child, so it is reaped here and leaves no zombie.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        // Reported as a spawn's failure is, whichever way the child was started.
        return error(describe_os_error("posix_spawnp", child.arguments.front(), failure));
    }

}

Result<pid_t> start_child_process(ChildProcessOptions const& child)
{
    auto arguments = child.arguments;
    auto argv = null_terminated(arguments);
    auto environment = child.environment.value_or(std::vector<std::string>());
    auto envp = null_terminated(environment);
    // An environment that is present but empty starts the child with no variables; only an absent
    // one passes on the runtime's.
    char* const* chosen_environment = child.environment ? envp.data() : environ;
    if (child.cgroup >= 0)
        return start_in_cgroup(child, argv.data(), chosen_environment);

    // The actions run in the order they are added, so closing the other descriptors comes last,
    // after the given ones have been duplicated.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (child.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, child.input, STDIN_FILENO);
    if (child.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, child.output, STDOUT_FILENO);
    if (child.discard_errors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!child.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, child.working_dir.c_str());
    // NB: the server accepts its connections without close-on-exec; nothing open is inherited.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set take effect only through these flags.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (child.own_process_group) {
        // Group 0 means a new group whose id is the child's own process id.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = 0;
    // The error number is the return value here; errno is not consulted.
    int failure
        = ::posix_spawnp(&pid, child.arguments.front().c_str(), &actions, &attributes, argv.data(), chosen_environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        return error(describe_os_error("posix_spawnp", child.arguments.front(), failure));
    return pid;
}

}

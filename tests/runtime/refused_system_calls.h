#pragma once

// Runs a check where a system call is missing, as on systems older than it or where a filter refuses
// it, so that what stands in for it is held to the same.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::test {

/// From here on this process has no `call`; false when it could not be taken away.
inline bool refuse_system_call(long call)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

inline bool refuse_openat2()
{
    if (!refuse_system_call(SYS_openat2))
        return false;
    open_how how { .flags = O_RDONLY, .mode = 0, .resolve = 0 };
    return ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how) < 0 && errno == ENOSYS;
}

inline bool refuse_inotify() { return refuse_system_call(SYS_inotify_init1) && ::inotify_init1(0) < 0; }

/// What `outcome` answers in a child process with `refuse` taken first; a text saying so when the
/// child could not be made so or did not end well.
inline std::string outcome_in_child(std::function<bool()> const& refuse, std::function<std::string()> const& outcome)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return "pipe failed";
    pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        ::close(pipe_ends[0]);
        std::string text;
        try {
            text = refuse() ? outcome() : "the system call could not be taken away";
        } catch (std::exception const& failure) {
            text = failure.what();
        }
        [[maybe_unused]] auto written = ::write(pipe_ends[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string text;
    char buffer[512];
    for (ssize_t count; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    ::close(pipe_ends[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += "; the child did not end well";
    return text;
}

/// What `failures` answers in a child process that has no openat2.
inline std::string failures_without_openat2(std::function<std::string()> const& failures)
{
    return outcome_in_child(refuse_openat2, failures);
}

}

#include "platform/os/detached_process.h"

#include "common/null_terminated.h"

#include "platform/os/os_error.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// NB: glibc 2.36's header lacks C linkage for C++ callers.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace qm {

namespace {

    // Where the started program finds its own file.
    constexpr int PROGRAM_FD = STDERR_FILENO + 1;

    constexpr std::string_view ELF_MAGIC = "\177ELF";
    // The kernel reads no more of a script's first line.
    constexpr std::size_t SCRIPT_LINE_LIMIT = 256;

    // The interpreter a script's "#!" line names, as the kernel reads it: the
    // first word after "#!", blanks skipped; nothing when the file is no script
    // or names none.
    std::optional<std::string> script_interpreter(std::string_view start)
    {
        if (!start.starts_with("#!"))
            return std::nullopt;
        std::string_view line = start.substr(2);
        line = line.substr(0, line.find('\n'));
        auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            return std::nullopt;
        line.remove_prefix(first);
        return std::string(line.substr(0, line.find_first_of(std::string_view(" \t\0", 3))));
    }

}

Result<UniqueFd> open_program(std::filesystem::path const& program)
{
    auto refused = [&program](std::string_view reason) {
        return error(fmt::format("Unable to start {}: {}", program.string(), reason));
    };
    // NB: access() also refuses execution on a file system mounted noexec.
    if (::access(program.c_str(), X_OK) != 0)
        return refused(last_os_error_text());
    UniqueFd file(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return refused(last_os_error_text());

    // What the kernel reads to choose how to run the file.
    char head[SCRIPT_LINE_LIMIT];
    ssize_t count = ::pread(file.get(), head, sizeof head, 0);
    if (count < 0)
        return refused(last_os_error_text());
    std::string_view start(head, static_cast<std::size_t>(count));
    if (start.starts_with(ELF_MAGIC))
        return file;
    auto interpreter = script_interpreter(start);
    if (!interpreter)
        return refused(os_error_text(ENOEXEC));
    struct stat status;
    if (::stat(interpreter->c_str(), &status) != 0 || ::access(interpreter->c_str(), X_OK) != 0)
        return refused(fmt::format("its interpreter {}: {}", *interpreter, last_os_error_text()));
    if (!S_ISREG(status.st_mode))
        return refused(fmt::format("its interpreter {}: {}", *interpreter, os_error_text(EACCES)));
    return file;
}

Result<pid_t> spawn_detached(
    UniqueFd const& program, std::filesystem::path const& name, std::vector<std::string> const& arguments)
{
    std::vector<std::string> strings { name.string() };
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    auto argv = null_terminated(strings);
    // A script's interpreter opens this path itself, in the started process, where it names descriptor 3.
    std::string path = fmt::format("/proc/self/fd/{}", PROGRAM_FD);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, program.get(), PROGRAM_FD);
    posix_spawn_file_actions_addclosefrom_np(&actions, PROGRAM_FD + 1);
    // The shell ignores SIGPIPE and its threads block signals; neither may reach the program.
    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    sigdelset(&all_signals, SIGKILL);
    sigdelset(&all_signals, SIGSTOP);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);

    pid_t pid;
    int failure = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0)
        return error(fmt::format("Unable to start {}: {}", name.string(), os_error_text(failure)));
    return pid;
}

std::optional<std::string> failure_within(pid_t pid, std::chrono::milliseconds limit)
{
    // A pidfd reads as ready once its process has ended; the child is unreaped, so the id names it and no other.
    UniqueFd process(::pidfd_open(pid, 0));
    if (!process)
        return std::nullopt;
    pollfd ended { .fd = process.get(), .events = POLLIN, .revents = 0 };
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int ready = ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready == 0 || (ready < 0 && errno != EINTR))
            return std::nullopt;
        if (ready > 0)
            break;
    }
    siginfo_t info {};
    if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG) != 0 || info.si_pid != pid)
        return std::nullopt;
    if (info.si_code == CLD_EXITED)
        return info.si_status == 0 ? std::nullopt
                                   : std::optional(fmt::format("it exited at once with code {}", info.si_status));
    return fmt::format("it was ended at once by signal {}", info.si_status);
}

void end_process(int code)
{
    std::fflush(nullptr);
    _exit(code);
}

}

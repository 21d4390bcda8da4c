#include "platform/os/detached_process.h"

#include "common/null_terminated.h"

#include "platform/os/os_error.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace qm {

namespace {

    // Where the started program finds its own file.
    constexpr int PROGRAM_FD = STDERR_FILENO + 1;

}

Result<UniqueFd> open_program(std::filesystem::path const& program)
{
    // NB: access() also refuses execution on a file system mounted noexec.
    if (::access(program.c_str(), X_OK) != 0)
        return error(fmt::format("Unable to start {}: {}", program.string(), last_os_error_text()));
    UniqueFd file(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return error(fmt::format("Unable to start {}: {}", program.string(), last_os_error_text()));
    return file;
}

Result<void> spawn_detached(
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
    return {};
}

void end_process(int code)
{
    std::fflush(nullptr);
    _exit(code);
}

}

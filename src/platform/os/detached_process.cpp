#include "platform/os/detached_process.h"

#include "common/null_terminated.h"

#include "platform/os/os_error.h"

#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace qm {

Result<void> spawn_detached(std::filesystem::path const& program, std::vector<std::string> const& arguments)
{
    std::vector<std::string> strings { program.string() };
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    auto argv = null_terminated(strings);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid;
    int failure = posix_spawn(&pid, strings.front().c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0)
        return error(fmt::format("Unable to start {}: {}", strings.front(), os_error_text(failure)));
    return {};
}

void end_process(int code)
{
    std::fflush(nullptr);
    _exit(code);
}

}

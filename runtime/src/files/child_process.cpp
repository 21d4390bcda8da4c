#include "files/child_process.h"

#include "common/null_terminated.h"
#include "files/os_error.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace qm {

Result<pid_t> start_child_process(ChildProcessOptions const& child)
{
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
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (child.own_process_group) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    auto arguments = child.arguments;
    auto argv = null_terminated(arguments);
    auto environment = child.environment.value_or(std::vector<std::string>());
    auto envp = null_terminated(environment);
    pid_t pid = 0;
    int failure = ::posix_spawnp(&pid, child.arguments.front().c_str(), &actions, &attributes, argv.data(),
        child.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        return error(describe_os_error("posix_spawnp", child.arguments.front(), failure));
    return pid;
}

}

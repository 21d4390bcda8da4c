#include "files/opener.h"

#include "files/os_error.h"
#include "server/log.h"

#include <cstring>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace qm {

Result<void> Opener::open(std::string const& target) const
{
    std::string program = m_program;
    std::string argument = target;
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t pid = 0;
    if (int failure = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); failure != 0)
        return error(describe_os_error("posix_spawnp", program, failure));
    std::thread([pid, program] {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            log_line(fmt::format("{} ended with status {}", program, WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    }).detach();
    return {};
}

}

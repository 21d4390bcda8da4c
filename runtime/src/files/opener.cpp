#include "files/opener.h"

#include "files/child_process.h"
#include "server/log.h"

#include <csignal>
#include <cstring>
#include <fmt/format.h>
#include <sys/wait.h>
#include <thread>

namespace qm {

Reply<void> Opener::open(std::string const& target) const
{
    auto pid = QM_TRY(start_child_process({ .arguments = { m_program, target } }));
    auto const& program = m_program;
    try {
        std::thread([pid, program] {
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                log_line(fmt::format("{} ended with status {}", program, WIFEXITED(status) ? WEXITSTATUS(status) : -1));
        }).detach();
    } catch (std::system_error const& failure) {
        // Nothing would reap it: it is ended and reaped here, and the open is refused.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return fail(
            503, fmt::format("The system gives the runtime no thread to follow the opener: {}", failure.what()));
    }
    return {};
}

}

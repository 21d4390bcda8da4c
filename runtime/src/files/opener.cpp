#include "files/opener.h"

#include "files/child_process.h"
#include "server/log.h"

#include <cstring>
#include <fmt/format.h>
#include <sys/wait.h>
#include <thread>

namespace qm {

Result<void> Opener::open(std::string const& target) const
{
    auto pid = QM_TRY(start_child_process({ .arguments = { m_program, target } }));
    auto const& program = m_program;
    std::thread([pid, program] {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            log_line(fmt::format("{} ended with status {}", program, WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    }).detach();
    return {};
}

}

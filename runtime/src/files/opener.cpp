#include "files/opener.h"

#include "common/cgroup_paths.h"
#include "files/child_process.h"
#include "files/os_error.h"
#include "product/product_config.h"
#include "server/log.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <thread>

namespace qm {

namespace {

    // The cgroup above the runtime's, when the runtime's is the one the shell made for its keeper's tree.
    UniqueFd shells_cgroup()
    {
        auto own = own_cgroup_folder();
        if (!own || !is_tree_cgroup(own->filename().native(), runtime_keeper_name()))
            return {};
        return UniqueFd(::open((own->parent_path() / "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC));
    }

}

Opener::Opener(std::string program)
    : m_program(std::move(program))
    , m_outside_tree(shells_cgroup())
{
}

Reply<void> Opener::open(std::string const& target) const
{
    // Its standard streams are none of the runtime's: the shell stops reading those pipes when the
    // application ends, and a program left open would then die at its next write (SIGPIPE).
    UniqueFd nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nothing)
        return error(describe_os_error("open", "/dev/null"));
    auto pid = QM_TRY(start_child_process({ .arguments = { m_program, target },
        .input = nothing.get(),
        .output = nothing.get(),
        .discard_errors = true,
        .cgroup = m_outside_tree.get() }));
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

/*
 * Replaces the running process with a fresh start of the program at its installed path, passing on
 * the arguments read back from the kernel.
 */
#include "platform/os/restart_process.h"

#include "platform/os/detached_process.h"
#include "platform/os/paths.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qm {

namespace {

    constexpr std::string_view REPLACED_MARK = " (deleted)";

    // The arguments the process was started with, its own name left out.
    std::vector<std::string> start_arguments()
    {
        std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        std::vector<std::string> arguments;
        for (std::size_t start = 0; start < text.size();) {
            auto end = text.find('\0', start);
            // The last argument may lack its NUL: it then ends with the text, and the next start
            // lies past the end, which stops the loop.
            if (end == std::string::npos)
                end = text.size();
            // Empty arguments are kept: "a", NUL, NUL, "b", NUL gives "a", "" and "b".
            arguments.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (!arguments.empty())
            arguments.erase(arguments.begin());
        return arguments;
    }

}

std::filesystem::path installed_path(std::filesystem::path const& running)
{
    // An update that replaced the file leaves the kernel naming the old one "… (deleted)".
    std::string text = running.string();
    if (text.ends_with(REPLACED_MARK))
        text.resize(text.size() - REPLACED_MARK.size());
    return text;
}

Result<void> restart_process()
{
    auto path = installed_path(QM_TRY(executable_path()));
    auto program = QM_TRY(open_program(path));
    QM_TRY(spawn_detached(program, path, start_arguments()));
    // Reached only once the new process was spawned; a failure in any step above returns and
    // leaves this process running.
    end_process(0);
}

}

#include "platform/os/restart_process.h"

#include "platform/os/os_error.h"

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace qm {

Result<void> restart_process()
{
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<char*> argv;
    for (std::size_t start = 0; start < arguments.size();) {
        argv.push_back(arguments.data() + start);
        start = arguments.find('\0', start);
        if (start == std::string::npos)
            break;
        ++start;
    }
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return error("execv(/proc/self/exe): " + os_error_text(errno));
}

}

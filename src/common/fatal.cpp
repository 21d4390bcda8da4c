#include "common/fatal.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace qm {

void fatal(std::string_view message)
{
    std::string line(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(nullptr);
    _exit(FATAL_EXIT_CODE);
}

}

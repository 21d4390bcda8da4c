/*
 * Ends the process after telling the observer and standard error; _exit flushes no stdio buffers,
 * hence the fflush of all streams before it.
 */
#include "common/fatal.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace qm {

namespace {

    void (*s_fatal_observer)(std::string_view) = nullptr;

}

void set_fatal_observer(void (*observer)(std::string_view message)) { s_fatal_observer = observer; }

void fatal(std::string_view message)
{
    if (s_fatal_observer)
        s_fatal_observer(message);
    std::string line(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(nullptr);
    _exit(FATAL_EXIT_CODE);
}

}

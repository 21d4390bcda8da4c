#pragma once

#include "platform/log/log.h"

namespace qm::test {

/// Keeps the shell's log off standard output while a test runs; afterwards detaches whatever
/// log file the code under test attached, and turns standard output back on.
class QuietLog {
public:
    QuietLog() { log::logger().set_stdout_enabled(false); }
    ~QuietLog()
    {
        log::logger().detach_file();
        log::logger().set_stdout_enabled(true);
    }
    QuietLog(QuietLog const&) = delete;
    QuietLog& operator=(QuietLog const&) = delete;
};

}

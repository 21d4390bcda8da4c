#pragma once

#include "platform/log/log.h"
#include "platform/log/size_limited_log_file.h"
#include "support/temp_dir.h"

#include <string>

namespace qm::test {

/// The shell's log records, captured in "shell.log" of a temporary folder instead of standard output.
class CapturedLog {
public:
    CapturedLog()
    {
        log::logger().set_stdout_enabled(false);
        log::logger().attach_file(log::SizeLimitedLogFile::open(m_folder.path(), "shell.log").value());
    }
    ~CapturedLog()
    {
        log::logger().detach_file();
        log::logger().set_stdout_enabled(true);
    }
    CapturedLog(CapturedLog const&) = delete;
    CapturedLog& operator=(CapturedLog const&) = delete;

    /// The folder of "shell.log", for files a test keeps beside it.
    TempDir const& folder() const { return m_folder; }
    std::string text() const { return read_file(m_folder / "shell.log"); }

private:
    TempDir m_folder;
};

}

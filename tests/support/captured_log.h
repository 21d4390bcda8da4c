#pragma once

#include "platform/log/log.h"
#include "platform/log/size_limited_log_file.h"
#include "support/quiet_log.h"
#include "support/temp_dir.h"

#include <string>

namespace qm::test {

/// The shell's log records, captured in "shell.log" of a temporary folder instead of standard output.
class CapturedLog {
public:
    CapturedLog() { log::logger().attach_file(log::SizeLimitedLogFile::open(m_folder.path(), "shell.log").value()); }

    /// The folder of "shell.log", for files a test keeps beside it.
    TempDir const& folder() const { return m_folder; }
    std::string text() const { return read_file(m_folder / "shell.log"); }

private:
    TempDir m_folder;
    // NB: after the folder, so that the file is detached before the folder goes.
    QuietLog m_quiet;
};

}

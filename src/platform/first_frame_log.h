#pragma once

#include "platform/os/environment.h"

#include <set>
#include <string>
#include <string_view>

namespace qm {

/// Whether the shell logs the page's first frames, for start-up measurements:
/// `{prefix}_FIRST_FRAME_LOG` set to a non-empty value. Off by default; read once, at start.
bool first_frame_log_enabled(std::string_view technical_prefix, EnvironmentLookup const&);

/// Turns the page's first-frame reports into log lines, one per kind of frame. Main thread.
class FirstFrameLog {
public:
    /// `report` is "boot" (the boot page's first frame) or "root" (the first frame after the
    /// application root replaced the boot page's placeholder), a space, and the page's clock in
    /// milliseconds since the epoch. Logs the first report of each kind; ignores anything else.
    void record(std::string_view report);

private:
    std::set<std::string, std::less<>> m_logged;
};

}

#pragma once

#include "common/result.h"
#include "server/api_failure.h"

#include <string>

namespace qm {

/// Hands files, folders and web addresses to the desktop's opener program (xdg-open, or the
/// program named by QUILLMERE_RUNTIME_OPENER). The program is started directly with the target
/// as its only argument, never through a shell, and reaped in the background.
class Opener {
public:
    explicit Opener(std::string program)
        : m_program(std::move(program))
    {
    }

    /// Starts the opener; an error when it could not be started (503 when the system gives no
    /// thread to reap it, and the opener is ended again).
    Reply<void> open(std::string const& target) const;

private:
    std::string m_program;
};

}

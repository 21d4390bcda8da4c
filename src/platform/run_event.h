#pragma once

#include <optional>

namespace qm {

/// One event of the shell's event loop, delivered on the main thread.
class RunEvent {
public:
    enum class Kind {
        /// The loop runs and the main window exists.
        Ready,
        /// The program is about to end: the last window closed, a signal came, or
        /// an exit was asked for. The handler may hold it.
        ExitRequested,
        /// The loop has ended; the process ends after this event.
        Exit,
    };

    static RunEvent ready() { return RunEvent(Kind::Ready, std::nullopt); }
    static RunEvent exit_requested(std::optional<int> code) { return RunEvent(Kind::ExitRequested, code); }
    static RunEvent exit() { return RunEvent(Kind::Exit, std::nullopt); }

    Kind kind() const { return m_kind; }
    /// The code an exit was asked for with; none when a window closed or a signal came.
    std::optional<int> exit_code() const { return m_exit_code; }

    /// Keeps the program running after an exit request.
    void prevent_exit() { m_exit_prevented = true; }
    bool exit_prevented() const { return m_exit_prevented; }

private:
    RunEvent(Kind kind, std::optional<int> code)
        : m_kind(kind)
        , m_exit_code(code)
    {
    }

    Kind m_kind;
    std::optional<int> m_exit_code;
    bool m_exit_prevented { false };
};

}

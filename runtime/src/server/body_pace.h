#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qm {

/// When a request body that is still arriving is given up: when none of it has come for `stall`, or
/// when less than `min_bytes_per_second` of it came on average in a window of `window` (the first
/// window begins with the body). A body that arrives steadily, however slowly beyond that, goes on
/// until it is whole. The time the runtime itself does not read the body (while its sink is busy)
/// counts for neither.
class BodyPace {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::chrono::milliseconds stall;
        std::chrono::milliseconds window;
        std::size_t min_bytes_per_second;
    };

    BodyPace(Limits const&, Clock::time_point started);

    /// `bytes` more of the body were read at `now`.
    void arrived(std::uint64_t bytes, Clock::time_point now);
    /// The body is not read from `now` on, until `resume`.
    void pause(Clock::time_point now);
    void resume(Clock::time_point now);

    /// When the body is given up unless more of it comes first; never while it is not read.
    Clock::time_point deadline() const;

private:
    std::uint64_t window_minimum() const;

    Limits m_limits;
    Clock::time_point m_last;
    Clock::time_point m_window_start;
    std::uint64_t m_window_bytes {};
    bool m_paused {};
    Clock::time_point m_paused_at;
};

}

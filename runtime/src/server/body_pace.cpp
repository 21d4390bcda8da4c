#include "server/body_pace.h"

#include <algorithm>

namespace qm {

BodyPace::BodyPace(Limits const& limits, Clock::time_point started)
    : m_limits(limits)
    , m_last(started)
    , m_window_start(started)
{
}

std::uint64_t BodyPace::window_minimum() const
{
    return static_cast<std::uint64_t>(m_limits.min_bytes_per_second)
        * static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(m_limits.window).count())
        / 1000;
}

void BodyPace::arrived(std::uint64_t bytes, Clock::time_point now)
{
    m_last = std::max(m_last, now);
    auto move_on = [&] {
        while (now >= m_window_start + m_limits.window && m_window_bytes >= window_minimum()) {
            m_window_start += m_limits.window;
            m_window_bytes = 0;
        }
    };
    move_on();
    // NB: bytes read once a window that lacks its share has ended still count for it: a busy runtime
    // reads only later what the client sent in time.
    m_window_bytes += bytes;
    move_on();
}

void BodyPace::pause(Clock::time_point now)
{
    if (m_paused)
        return;
    m_paused = true;
    m_paused_at = now;
}

void BodyPace::resume(Clock::time_point now)
{
    if (!m_paused)
        return;
    m_paused = false;
    auto waited = std::max(now, m_paused_at) - m_paused_at;
    m_last += waited;
    m_window_start += waited;
}

BodyPace::Clock::time_point BodyPace::deadline() const
{
    if (m_paused)
        return Clock::time_point::max();
    // A window that has had its share is followed by one that must have it too.
    auto window_end = m_window_start + m_limits.window * (m_window_bytes >= window_minimum() ? 2 : 1);
    return std::min(m_last + m_limits.stall, window_end);
}

}

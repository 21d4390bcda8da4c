/*
 * Broadcasts events through one bounded queue. Positions count all events ever published, and
 * m_first_position is that of the queue's front. Each reader keeps its own position, so a slow one
 * holds up nobody.
 */
#include "streams/workspace_event_hub.h"

#include <algorithm>

namespace qm {

void WorkspaceEventHub::publish(Json event)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    if (m_events.size() > KEPT_EVENTS) {
        m_events.pop_front();
        // Keeps positions steady while the front moves: after 300 events the queue holds positions
        // 44 to 299.
        ++m_first_position;
    }
    m_changed.notify_all();
}

void WorkspaceEventHub::shut_down()
{
    std::lock_guard lock(m_mutex);
    m_shutting_down = true;
    m_changed.notify_all();
}

WorkspaceEventHub::Reader WorkspaceEventHub::open_reader()
{
    std::lock_guard lock(m_mutex);
    return Reader(*this, m_first_position + m_events.size());
}

WorkspaceEventHub::Reader::Batch WorkspaceEventHub::Reader::next(
    std::chrono::milliseconds timeout, std::stop_token const& stop)
{
    auto& hub = *m_hub;
    std::unique_lock lock(hub.m_mutex);
    auto end_position = [&] { return hub.m_first_position + hub.m_events.size(); };
    hub.m_changed.wait_for(lock, stop, timeout, [&] { return m_position < end_position() || hub.m_shutting_down; });
    Batch batch;
    // A reader still at 10 jumps to 44 here; without this the unsigned index below would wrap
    // around.
    m_position = std::max(m_position, hub.m_first_position);
    for (; m_position < end_position(); ++m_position)
        batch.events.push_back(hub.m_events[m_position - hub.m_first_position]);
    batch.ended = hub.m_shutting_down;
    return batch;
}

}

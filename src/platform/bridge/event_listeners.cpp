/*
 * Keeps the page's subscriptions per event name, in the order they were made.
 */
#include "platform/bridge/event_listeners.h"

#include <algorithm>

namespace qm {

std::uint64_t EventListeners::listen(std::string event, std::uint64_t handler)
{
    // Ids are shared by all events and clear() does not restart them, so an id from before a
    // reload does not match a newer subscription.
    auto id = m_next_id++;
    m_listeners[std::move(event)].push_back({ .handler = handler, .event_id = id });
    return id;
}

void EventListeners::unlisten(std::string const& event, std::uint64_t event_id)
{
    auto found = m_listeners.find(event);
    if (found == m_listeners.end())
        return;
    std::erase_if(found->second, [&](EventDelivery const& listener) { return listener.event_id == event_id; });
    // Drops the emptied entry so that the map holds only events with listeners.
    if (found->second.empty())
        m_listeners.erase(found);
}

std::vector<EventDelivery> EventListeners::deliveries_for(std::string const& event) const
{
    auto found = m_listeners.find(event);
    return found == m_listeners.end() ? std::vector<EventDelivery> {} : found->second;
}

void EventListeners::clear() { m_listeners.clear(); }

}

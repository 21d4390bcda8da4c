#pragma once

#include "platform/bridge/bridge_message.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qm {

/// The page's event subscriptions: which callbacks hear which event. Used on
/// the main thread only.
class EventListeners {
public:
    /// Subscribes callback `handler` to `event`; gives the subscription's id.
    std::uint64_t listen(std::string event, std::uint64_t handler);
    /// Ends a subscription; an unknown one is ignored.
    void unlisten(std::string const& event, std::uint64_t event_id);
    /// The subscriptions to `event`, oldest first.
    std::vector<EventDelivery> deliveries_for(std::string const& event) const;
    /// Forgets every subscription (the page was reloaded and its callbacks are gone).
    void clear();

private:
    std::map<std::string, std::vector<EventDelivery>, std::less<>> m_listeners;
    std::uint64_t m_next_id { 1 };
};

}

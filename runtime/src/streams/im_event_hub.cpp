/*
 * Numbers each bindings change and hands it to the broadcast under one lock, so that readers meet
 * sequences 1, 2, 3 in order.
 */
#include "streams/im_event_hub.h"

#include "base/random.h"

namespace qm {

ImEventHub::ImEventHub()
    : m_instance_id(random_uuid())
{
}

void ImEventHub::publish_bindings(std::string const& conversation_id, Json snapshot)
{
    std::lock_guard lock(m_mutex);
    m_broadcast.publish(
        { { "kind", "im.bindings.changed" }, { "sequence", ++m_sequence }, { "instance_id", m_instance_id },
            { "conversation_id", conversation_id }, { "snapshot", std::move(snapshot) } });
}

}

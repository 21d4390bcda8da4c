#pragma once

#include "common/json.h"
#include "streams/workspace_event_hub.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace qm {

/// The IM stream: every change of a conversation's bindings, as {kind "im.bindings.changed",
/// sequence, instance_id, conversation_id, snapshot}, broadcast to every open `/im/events`. The
/// sequence counts up by one per event across all conversations, and the instance id is new for
/// each process, so that the page notices a gap or a restart and reads the bindings again.
class ImEventHub {
public:
    ImEventHub();

    void publish_bindings(std::string const& conversation_id, Json snapshot);
    void shut_down() { m_broadcast.shut_down(); }
    WorkspaceEventHub::Reader open_reader() { return m_broadcast.open_reader(); }
    std::string const& instance_id() const { return m_instance_id; }

private:
    // Holds the ordering: sequence numbers reach the broadcast in the order they are given.
    std::mutex m_mutex;
    WorkspaceEventHub m_broadcast;
    std::string m_instance_id;
    std::uint64_t m_sequence {};
};

}

#pragma once

#include "streams/workspace_event_hub.h"

namespace httplib {
struct Response;
}

namespace qm {

/// Answers with an event stream of a broadcast's events as unnamed messages, beginning with a
/// comment so that the client knows at once that the stream is live.
void send_broadcast_stream(httplib::Response&, WorkspaceEventHub::Reader);

}

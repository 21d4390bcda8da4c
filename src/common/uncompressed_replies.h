#pragma once

#include <httplib.h>

namespace qm {

/// Call first in a server's pre-routing handler. httplib compresses every text or JSON reply,
/// whole and at Brotli's slowest level (about a second of processor time a megabyte), whenever
/// the client accepts it; between processes of one machine that buys nothing. Forgetting what
/// the client accepts sends every reply as it is. httplib made the request as a mutable object
/// and only lends it out as const, so the cast is sound.
inline void leave_reply_uncompressed(httplib::Request const& request)
{
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
}

}

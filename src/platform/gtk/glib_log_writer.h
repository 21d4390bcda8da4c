#pragma once

namespace qm {

/// Sends the messages of GLib, GTK and WebKit to the shell's logger (debug
/// messages are dropped; the log domain becomes the record's target). Call
/// once, before the toolkit starts.
void route_glib_logs_to_logger();

}

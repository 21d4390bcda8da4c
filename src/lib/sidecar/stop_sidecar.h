#pragma once

namespace qm {

struct App;

/// Ends the running runtime sidecar's process tree, if one is stored; a second
/// call finds none and does nothing.
void stop_runtime_sidecar(App&);

/// Stops the sidecar, then waits 750 ms so that it has let go of its files
/// and port before an installer starts.
void stop_sidecar_before_exit(App&);

}

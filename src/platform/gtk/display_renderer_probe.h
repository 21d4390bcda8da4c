#pragma once

#include "platform/main_page_policy.h"

#include <condition_variable>
#include <gdk/gdk.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qm {

/// Asks the display which GL renderer it offers: a small offscreen GL context on the display, over a connection of
/// the probe's own, on a thread of its own, so that the driver loads beside the shell's start. The driver stays
/// loaded until release(), so that the engine, which loads it too, finds it loaded.
class DisplayRendererProbe {
public:
    /// Starts the probe of `display`. Main thread.
    explicit DisplayRendererProbe(GdkDisplay* display);
    /// Releases the driver and waits for the probe's thread.
    ~DisplayRendererProbe();
    DisplayRendererProbe(DisplayRendererProbe const&) = delete;
    DisplayRendererProbe& operator=(DisplayRendererProbe const&) = delete;

    /// The display's GL renderer, once probed: waits for it. Nothing when the display offers no GL (or none the probe
    /// can reach).
    DisplayRenderer renderer();
    /// Lets the probe's thread close its context and connection; it does so without being waited for.
    void release();

private:
    // Shared with the probe's thread, which a hung driver may keep past the probe.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<DisplayRenderer> renderer;
        bool released { false };
    };

    std::shared_ptr<State> m_state { std::make_shared<State>() };
    std::thread m_thread;
};

}

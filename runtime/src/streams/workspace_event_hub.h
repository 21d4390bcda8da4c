#pragma once

#include "common/json.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace qm {

/// The workspace stream: changes that the page did not make itself, broadcast to every open
/// `/events` stream. A stream sees the events published after it opened.
class WorkspaceEventHub {
public:
    /// `event` holds `kind` and the ids the page reads (`project_id`, `conversation_id`).
    void publish(Json event);
    void shut_down();

    class Reader {
    public:
        struct Batch {
            std::vector<Json> events;
            bool ended {};
        };
        /// The events published since the last call, waiting up to `timeout` when there are none
        /// or until `stop` stops.
        Batch next(std::chrono::milliseconds timeout, std::stop_token const& stop);

    private:
        friend class WorkspaceEventHub;
        Reader(WorkspaceEventHub& hub, std::uint64_t position)
            : m_hub(&hub)
            , m_position(position)
        {
        }

        WorkspaceEventHub* m_hub;
        std::uint64_t m_position;
    };

    Reader open_reader();

private:
    // Keeps the recent events only: a reader that falls further behind skips the oldest.
    static constexpr std::size_t KEPT_EVENTS = 256;

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Json> m_events;
    std::uint64_t m_first_position {};
    bool m_shutting_down {};
};

}

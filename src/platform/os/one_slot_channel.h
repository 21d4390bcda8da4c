#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace qm {

/// A channel that holds one value: a sender waits until the receiver has taken
/// the previous one, so a slow receiver slows the senders down. Any thread may
/// send; one thread receives.
template <typename T> class OneSlotChannel {
public:
    /// Waits for the slot to be free; false (the value dropped) once the
    /// receiver is gone or sending has been closed.
    bool send(T value)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_slot || m_receiver_gone; });
        if (m_receiver_gone || m_sending_closed)
            return false;
        m_slot = std::move(value);
        m_changed.notify_all();
        return true;
    }

    /// Waits for the next value; nothing once sending is closed and the slot is empty.
    std::optional<T> receive()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_slot || m_sending_closed; });
        std::optional<T> value = std::exchange(m_slot, std::nullopt);
        m_changed.notify_all();
        return value;
    }

    /// No further values come; the one in the slot can still be received.
    void close_sending()
    {
        std::lock_guard lock(m_mutex);
        m_sending_closed = true;
        m_changed.notify_all();
    }

    /// The receiver takes nothing more: waiting and later senders give up.
    void close_receiving()
    {
        std::lock_guard lock(m_mutex);
        m_receiver_gone = true;
        m_slot.reset();
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<T> m_slot;
    bool m_sending_closed { false };
    bool m_receiver_gone { false };
};

}

#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace qm {

/// A value behind a mutex that is marked broken for good when an exception
/// leaves a locked region: whatever the region was doing may have left the
/// value half-changed, so nobody may see it again.
template <typename T> class BreakableMutex {
public:
    class Guard {
    public:
        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr))
            , m_lock(std::move(other.m_lock))
            , m_exceptions_at_lock(other.m_exceptions_at_lock)
        {
        }
        Guard(Guard const&) = delete;
        Guard& operator=(Guard const&) = delete;
        Guard& operator=(Guard&&) = delete;

        ~Guard()
        {
            if (m_owner && std::uncaught_exceptions() > m_exceptions_at_lock)
                m_owner->m_broken = true;
        }

    private:
        friend class BreakableMutex;
        explicit Guard(BreakableMutex& owner)
            : m_owner(&owner)
            , m_lock(owner.m_mutex)
            , m_exceptions_at_lock(std::uncaught_exceptions())
        {
        }

        BreakableMutex* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions_at_lock;
    };

    explicit BreakableMutex(T value = {})
        : m_value(std::move(value))
    {
    }

    /// Waits for the mutex; nothing when it is broken.
    std::optional<Guard> lock()
    {
        Guard guard(*this);
        if (m_broken)
            return std::nullopt;
        return guard;
    }

    bool is_broken()
    {
        std::lock_guard lock(m_mutex);
        return m_broken;
    }

private:
    std::mutex m_mutex;
    bool m_broken { false };
    T m_value;
};

}

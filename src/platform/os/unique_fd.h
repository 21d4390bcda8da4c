/*
 * A move-only owner of a file descriptor, in which -1 stands for owning nothing.
 */
#pragma once

#include <unistd.h>
#include <utility>

namespace qm {

/// Owns one file descriptor and closes it when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    // The source is left at -1, so that the descriptor is closed by one owner only.
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd() { reset(); }

    // Lends the descriptor; this object still closes it.
    int get() const { return m_fd; }
    // Descriptor 0 is a valid one, hence the comparison with zero included.
    explicit operator bool() const { return m_fd >= 0; }

    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd { -1 };
};

}

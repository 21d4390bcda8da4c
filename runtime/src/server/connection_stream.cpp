#include "server/connection_stream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace qm {

namespace {

    using Clock = std::chrono::steady_clock;

}

int milliseconds_until(Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

bool wait_for_socket(int fd, short events, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (true) {
        pollfd ready { .fd = fd, .events = events, .revents = 0 };
        int count = ::poll(&ready, 1, milliseconds_until(deadline));
        if (count < 0 && errno == EINTR)
            continue;
        return count > 0 && (ready.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

ConnectionStream::ConnectionStream(std::string& received, std::size_t& read_offset, int fd, std::stop_token client_gone,
    ConnectionLimits const& limits)
    : m_received(received)
    , m_read_offset(read_offset)
    , m_fd(fd)
    , m_client_gone(std::move(client_gone))
    , m_io_timeout(limits.io_timeout)
    , m_read_deadline(limits.request_body_timeout)
    , m_bytes_per_second(std::max<std::size_t>(limits.body_bytes_per_second, 1))
{
}

bool ConnectionStream::is_readable() const
{
    return m_read_offset < m_received.size() || wait_for_socket(m_fd, POLLIN, read_wait());
}

bool ConnectionStream::is_writable() const
{
    return !m_client_gone.stop_requested() && wait_for_socket(m_fd, POLLOUT, m_io_timeout);
}

ssize_t ConnectionStream::read(char* destination, std::size_t size)
{
    if (m_read_offset == m_received.size()) {
        m_received.clear();
        m_read_offset = 0;
        auto wait = read_wait();
        if (wait.count() == 0 || !wait_for_socket(m_fd, POLLIN, wait))
            return -1;
        m_received.resize(READ_CHUNK_BYTES);
        auto count = ::recv(m_fd, m_received.data(), m_received.size(), 0);
        m_received.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        if (count <= 0)
            return count;
    }
    auto count = std::min(size, m_received.size() - m_read_offset);
    std::copy_n(m_received.data() + m_read_offset, count, destination);
    m_read_offset += count;
    m_total_read += count;
    return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(char const* source, std::size_t size)
{
    std::size_t written = 0;
    while (written < size) {
        auto count = ::send(m_fd, source + written, size - written, MSG_NOSIGNAL);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_socket(m_fd, POLLOUT, m_io_timeout))
            continue;
        return -1;
    }
    return static_cast<ssize_t>(written);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const { address_of(::getpeername, ip, port); }

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const { address_of(::getsockname, ip, port); }

std::chrono::milliseconds ConnectionStream::read_wait() const
{
    auto allowed = m_read_deadline + std::chrono::milliseconds(m_total_read * 1000 / m_bytes_per_second);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(m_started + allowed - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), m_io_timeout);
}

void ConnectionStream::address_of(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (query(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return;
    char text[INET_ADDRSTRLEN] {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(address.sin_port);
}

}

/*
 * Feeds the HTTP layer a request from memory and sends its reply over the non-blocking socket.
 * Reads take the head from the received bytes, then the body the sink kept, if one was inserted,
 * then whatever follows in the received bytes. The read offset belongs to the connection, so
 * progress made here outlasts the stream. Only writes wait, and solely for room in the socket.
 */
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
    // Rounded up so that 0.3 ms left polls for 1 ms rather than spinning on 0; a deadline already
    // past gives 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

bool wait_for_socket(int fd, short events, std::chrono::milliseconds timeout)
{
    // Fixed before the loop, so a poll interrupted by a signal resumes with the time left, not the
    // full time-out.
    auto deadline = Clock::now() + timeout;
    while (true) {
        pollfd ready { .fd = fd, .events = events, .revents = 0 };
        int count = ::poll(&ready, 1, milliseconds_until(deadline));
        if (count < 0 && errno == EINTR)
            continue;
        // A hang-up or error counts as ready: the caller's next socket call then reports it.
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
{
}

void ConnectionStream::insert_body(BodySink const& body, std::size_t at)
{
    m_body = &body;
    m_body_at = at;
}

bool ConnectionStream::is_readable() const
{
    return m_read_offset < m_received.size() || (m_body && m_body_read < m_body->kept_size());
}

bool ConnectionStream::is_writable() const
{
    return !m_client_gone.stop_requested() && wait_for_socket(m_fd, POLLOUT, m_io_timeout);
}

// NB: what is not here is not waited for: the watcher hands over a request only once it is whole,
// so the layer never asks beyond it (a request refused before its body does not read the body).
ssize_t ConnectionStream::read(char* destination, std::size_t size)
{
    ssize_t count = 0;
    // With a 200-byte head at offset 0 and 1000 bytes kept, the offset rests at 200 while the
    // sink's bytes are read, then moves on into the next request.
    if (m_body && m_read_offset == m_body_at && m_body_read < m_body->kept_size()) {
        count = m_body->read_kept(m_body_read, destination, size);
        if (count > 0)
            m_body_read += static_cast<std::uint64_t>(count);
    } else {
        // Stops at the end of the head, so one read never runs past the place where the kept body
        // belongs.
        auto end = m_body && m_read_offset < m_body_at ? m_body_at : m_received.size();
        count = static_cast<ssize_t>(std::min(size, end - std::min(end, m_read_offset)));
        std::copy_n(m_received.data() + m_read_offset, count, destination);
        m_read_offset += static_cast<std::size_t>(count);
    }
    if (count > 0)
        m_total_read += static_cast<std::size_t>(count);
    return count;
}

ssize_t ConnectionStream::write(char const* source, std::size_t size)
{
    std::size_t written = 0;
    while (written < size) {
        // Without MSG_NOSIGNAL, a client that has closed would raise SIGPIPE, which by default
        // ends the process.
        auto count = ::send(m_fd, source + written, size - written, MSG_NOSIGNAL);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // Each wait gets the whole time-out anew, so a long reply may take longer in total.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_socket(m_fd, POLLOUT, m_io_timeout))
            continue;
        return -1;
    }
    return static_cast<ssize_t>(written);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const { address_of(::getpeername, ip, port); }

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const { address_of(::getsockname, ip, port); }

void ConnectionStream::address_of(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    // On failure or a non-IPv4 address, `ip` and `port` keep the caller's values.
    if (query(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return;
    char text[INET_ADDRSTRLEN] {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(address.sin_port);
}

}

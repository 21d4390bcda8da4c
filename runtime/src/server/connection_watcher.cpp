#include "server/connection_watcher.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <future>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm {

namespace {

    using Clock = std::chrono::steady_clock;

    // The longest request head read: far more than a browser sends.
    constexpr std::size_t MAX_REQUEST_HEAD_BYTES = 64 * 1024;

}

ConnectionServer::Watcher::Watcher(ConnectionServer& server, ConnectionLimits const& limits)
    : m_server(server)
    , m_limits(limits)
    , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    epoll_event event { .events = EPOLLIN, .data = { .fd = m_wake } };
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    m_thread = std::thread([this] { watch(); });
}

ConnectionServer::Watcher::~Watcher()
{
    post([this] { m_stopping = true; });
    m_thread.join();
    ::close(m_wake);
    ::close(m_epoll);
}

void ConnectionServer::Watcher::accept(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // A reply goes out as a head and a body: with Nagle's algorithm the body would wait for the
    // client's delayed acknowledgement of the head, 40 ms a request.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto connection = std::make_shared<Connection>(Connection { .fd = fd });
    post([this, connection] {
        if (m_draining || (m_connections.size() >= m_limits.connections && !close_idlest())) {
            ::close(connection->fd);
            return;
        }
        m_connections.emplace(connection->fd, connection);
        wait_for_request(connection, EPOLL_CTL_ADD);
    });
}

void ConnectionServer::Watcher::release(std::shared_ptr<Connection> connection, bool keep_alive)
{
    post([this, connection = std::move(connection), keep_alive] {
        if (keep_alive && !m_draining)
            wait_for_request(connection, EPOLL_CTL_MOD);
        else if (!m_draining)
            linger(connection);
        else
            close(connection);
    });
}

void ConnectionServer::Watcher::drain()
{
    std::promise<void> drained;
    post([this, &drained] {
        m_draining = true;
        std::vector<std::shared_ptr<Connection>> idle;
        for (auto& [fd, connection] : m_connections) {
            connection->client_gone.request_stop();
            if (m_waiting.contains(fd))
                idle.push_back(connection);
        }
        for (auto const& connection : idle)
            close(connection);
        drained.set_value();
    });
    drained.get_future().wait();
}

void ConnectionServer::Watcher::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
}

// Whether the next request is here as a worker needs it (see `bytes_needed`).
bool ConnectionServer::Watcher::request_ready(Connection const& connection) const
{
    auto needed = bytes_needed(connection.unread(), m_limits.buffered_body_bytes);
    return connection.head_taken && needed && connection.unread().size() >= *needed;
}

// Drops what the HTTP layer has read; a connection without anything unread keeps no buffer.
void ConnectionServer::Watcher::compact(Connection& connection)
{
    connection.received.erase(0, connection.read_offset);
    connection.read_offset = 0;
    if (connection.received.empty())
        std::string().swap(connection.received);
}

// Prepares the next request's head once it is whole (see `prepare_head`), or refuses the
// request. False when it was refused, and the connection is lingering.
bool ConnectionServer::Watcher::take_head(std::shared_ptr<Connection> const& connection)
{
    if (connection->head_taken)
        return true;
    auto head = head_length(connection->unread());
    if (!head)
        return true;
    auto prepared = prepare_head(connection->unread().substr(0, *head), m_server.payload_max_length_);
    if (!prepared) {
        refuse(connection, prepared.error());
        return false;
    }
    connection->received.replace(connection->read_offset, *head, prepared->text);
    connection->head_taken = true;
    // NB: the client waits for the interim answer only while none of its body is here.
    auto length = declared_length(parse_head(connection->unread()));
    if (prepared->expects_continue && (!length || *length > 0) && connection->unread().size() == prepared->text.size())
        send_now(connection->fd, "HTTP/1.1 100 Continue\r\n\r\n");
    return true;
}

// Sends what fits into the socket at once: short texts on a connection that is waiting anyway.
void ConnectionServer::Watcher::send_now(int fd, std::string_view text)
{
    [[maybe_unused]] auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ConnectionServer::Watcher::refuse(std::shared_ptr<Connection> const& connection, HeadRefusal const& refusal)
{
    auto body = fmt::format("{{\"detail\":\"{}\"}}", refusal.text);
    send_now(connection->fd,
        fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                    "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n{}",
            refusal.status, refusal.reason, body.size(), body));
    linger(connection);
}

void ConnectionServer::Watcher::wait_for_request(std::shared_ptr<Connection> const& connection, int operation)
{
    connection->deadline = Clock::now() + m_limits.request_head_timeout;
    connection->last_active = Clock::now();
    connection->awaiting_body = false;
    connection->head_taken = false;
    connection->client_gone = {};
    compact(*connection);
    epoll_event event { .events = EPOLLIN | EPOLLRDHUP, .data = { .fd = connection->fd } };
    ::epoll_ctl(m_epoll, operation, connection->fd, &event);
    m_waiting.insert(connection->fd);
    // NB: a pipelined request may already be here in full.
    if (!take_head(connection))
        return;
    if (request_ready(*connection))
        hand_over(connection);
}

// While a worker serves the request only a hang-up is watched, once, for the streams.
void ConnectionServer::Watcher::hand_over(std::shared_ptr<Connection> const& connection)
{
    if (m_draining)
        return close(connection);
    m_waiting.erase(connection->fd);
    epoll_event event { .events = EPOLLRDHUP | EPOLLONESHOT, .data = { .fd = connection->fd } };
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection->fd, &event);
    m_server.dispatch(connection);
}

// Ends the connection the way that lets the client read the answer it was sent: the answer
// is followed by the end of the stream, and what the client sends meanwhile is dropped,
// rather than met with a reset that could destroy the answer before the client read it.
void ConnectionServer::Watcher::linger(std::shared_ptr<Connection> const& connection)
{
    ::shutdown(connection->fd, SHUT_WR);
    connection->lingering = true;
    connection->dropped = 0;
    connection->received.clear();
    connection->read_offset = 0;
    std::string().swap(connection->received);
    connection->deadline = Clock::now() + m_limits.linger;
    epoll_event event { .events = EPOLLIN | EPOLLRDHUP, .data = { .fd = connection->fd } };
    if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection->fd, &event) != 0)
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, connection->fd, &event);
    m_waiting.insert(connection->fd);
}

void ConnectionServer::Watcher::close(std::shared_ptr<Connection> const& connection)
{
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection->fd, nullptr);
    m_waiting.erase(connection->fd);
    m_connections.erase(connection->fd);
    ::close(connection->fd);
}

// Makes room for a new connection: closes a lingering one, or else the one waiting for its
// request that has been quiet longest. False when every connection is being served.
bool ConnectionServer::Watcher::close_idlest()
{
    std::shared_ptr<Connection> idlest;
    for (int fd : m_waiting) {
        auto const& connection = m_connections.at(fd);
        if (!idlest || (connection->lingering && !idlest->lingering)
            || (connection->lingering == idlest->lingering && connection->last_active < idlest->last_active))
            idlest = connection;
    }
    if (!idlest)
        return false;
    close(idlest);
    return true;
}

void ConnectionServer::Watcher::receive(std::shared_ptr<Connection> const& connection, std::uint32_t events)
{
    compact(*connection);
    auto& received = connection->received;
    bool ended = (events & (EPOLLHUP | EPOLLERR)) != 0;
    // NB: a lingering connection drops what it reads, up to its allowance.
    auto room = [&] {
        return connection->lingering ? connection->dropped < m_limits.linger_bytes
                                     : received.size() < MAX_REQUEST_HEAD_BYTES + m_limits.buffered_body_bytes;
    };
    while (!ended && room()) {
        auto count = ::recv(connection->fd, m_scratch.data(), m_scratch.size(), 0);
        if (count > 0) {
            connection->last_active = Clock::now();
            if (connection->lingering)
                connection->dropped += static_cast<std::size_t>(count);
            else
                received.append(m_scratch.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        ended = true;
    }
    if (connection->lingering) {
        if (ended || !room())
            close(connection);
        return;
    }
    if (!take_head(connection))
        return;
    // NB: a client may send its request and close its side at once; the request is served.
    if (request_ready(*connection))
        return hand_over(connection);
    if (ended || (!connection->head_taken && received.size() >= MAX_REQUEST_HEAD_BYTES))
        return close(connection);
    // The head is here and its short body comes: the body's own time-out begins.
    if (connection->head_taken && !connection->awaiting_body) {
        connection->awaiting_body = true;
        connection->deadline = Clock::now() + m_limits.request_body_timeout;
    }
}

void ConnectionServer::Watcher::close_late_connections()
{
    auto now = Clock::now();
    std::vector<std::shared_ptr<Connection>> late;
    for (int fd : m_waiting) {
        if (auto const& connection = m_connections.at(fd); connection->deadline <= now)
            late.push_back(connection);
    }
    for (auto const& connection : late)
        close(connection);
}

int ConnectionServer::Watcher::next_timeout() const
{
    if (m_waiting.empty())
        return -1;
    auto earliest = Clock::time_point::max();
    for (int fd : m_waiting)
        earliest = std::min(earliest, m_connections.at(fd)->deadline);
    return milliseconds_until(earliest);
}

void ConnectionServer::Watcher::watch()
{
    std::vector<epoll_event> events(256);
    while (!m_stopping) {
        int count = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), next_timeout());
        for (int index = 0; index < count; ++index) {
            int fd = events[static_cast<std::size_t>(index)].data.fd;
            if (fd == m_wake) {
                std::uint64_t ignored = 0;
                [[maybe_unused]] auto read = ::read(m_wake, &ignored, sizeof ignored);
                continue;
            }
            auto found = m_connections.find(fd);
            if (found == m_connections.end())
                continue;
            auto connection = found->second;
            if (m_waiting.contains(fd))
                receive(connection, events[static_cast<std::size_t>(index)].events);
            else
                connection->client_gone.request_stop();
        }
        run_posted_tasks();
        close_late_connections();
    }
    std::vector<std::shared_ptr<Connection>> left;
    for (auto& [fd, connection] : m_connections)
        left.push_back(connection);
    for (auto const& connection : left)
        close(connection);
}

void ConnectionServer::Watcher::run_posted_tasks()
{
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks)
        task();
}

}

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
        wait_for_request(connection);
    });
}

void ConnectionServer::Watcher::release(std::shared_ptr<Connection> connection, bool keep_alive)
{
    post([this, connection = std::move(connection), keep_alive] {
        if (keep_alive && !m_draining)
            wait_for_request(connection);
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

// Whether the next request is here as a worker needs it: its head, with its short body (see
// `bytes_needed`), or without a body that is never read. A body taken in is handed over by its sink.
bool ConnectionServer::Watcher::request_ready(Connection const& connection) const
{
    if (!connection.head_taken || connection.intake)
        return false;
    if (connection.body_unread)
        return true;
    auto needed = bytes_needed(connection.unread(), m_limits.buffered_body_bytes);
    return needed && connection.unread().size() >= *needed;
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
    connection->head_size = prepared->text.size();
    auto length = declared_length(parse_head(connection->unread()));
    if (length == 0)
        return true;
    // A request answered without its body goes to a worker at once; a short body is received here
    // with its head, any other is taken in as it arrives.
    auto plan = m_server.plan_body(parse_head(connection->unread()));
    if (plan.unread) {
        connection->body_unread = true;
        return true;
    }
    // NB: the client waits for the interim answer only while none of its body is here.
    if (prepared->expects_continue && connection->unread().size() == connection->head_size)
        send_now(connection->fd, "HTTP/1.1 100 Continue\r\n\r\n");
    if (plan.sink || !length || *length > m_limits.buffered_body_bytes) {
        connection->intake = std::make_unique<BodyIntake>(BodyIntake {
            .sink = plan.sink ? std::move(plan.sink) : std::make_unique<KeptBody>(m_limits.body_folder, plan.max_bytes),
            .left = length,
            .pace = BodyPace({ .stall = m_limits.request_body_timeout,
                                 .window = m_limits.request_body_timeout,
                                 .min_bytes_per_second = m_limits.body_min_bytes_per_second },
                Clock::now()) });
    }
    return true;
}

bool ConnectionServer::Watcher::intake_has_room(Connection const& connection) const
{
    auto body_at = connection.read_offset + connection.head_size;
    return connection.received.size() - body_at + connection.intake->arrived.size() < READ_CHUNK_BYTES;
}

// Moves what arrived of the body from the connection's bytes to the intake (what follows the body
// stays, for the next request), gives it to the sink when the sink is free, and reads on while
// there is room.
void ConnectionServer::Watcher::advance_intake(std::shared_ptr<Connection> const& connection)
{
    auto& intake = *connection->intake;
    auto body_at = connection->read_offset + connection->head_size;
    auto raw = std::string_view(connection->received).substr(body_at);
    std::size_t used = 0;
    if (intake.left) {
        used = static_cast<std::size_t>(std::min<std::uint64_t>(raw.size(), *intake.left));
        intake.arrived.append(raw.substr(0, used));
        *intake.left -= used;
        intake.whole = *intake.left == 0;
    } else if (!intake.whole) {
        used = intake.chunks.decode(raw, intake.arrived);
        if (intake.chunks.state() == ChunkedBody::State::Malformed)
            return refuse(connection, { 400, "Bad Request", "The chunked request body is malformed" });
        intake.whole = intake.chunks.state() == ChunkedBody::State::Ended;
    }
    connection->received.erase(body_at, used);
    auto now = Clock::now();
    intake.pace.arrived(used, now);
    if (!intake.busy && (!intake.begun || !intake.arrived.empty() || (intake.whole && !intake.end_given)))
        give_to_sink(connection);
    // NB: a connection that is not read has no interest in the poll, which would otherwise report
    // what waits (or a closed side) again and again. The time it is not read is not the client's.
    bool reading = !intake.whole && intake_has_room(*connection);
    if (reading == intake.paused) {
        intake.paused = !reading;
        if (reading) {
            intake.pace.resume(now);
            set_interest(connection->fd, EPOLLIN | EPOLLRDHUP);
        } else {
            intake.pace.pause(now);
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection->fd, nullptr);
        }
    }
    connection->deadline = intake.pace.deadline();
}

// The sink takes what has arrived on a body worker; the watcher reads on meanwhile.
void ConnectionServer::Watcher::give_to_sink(std::shared_ptr<Connection> const& connection)
{
    auto& intake = *connection->intake;
    intake.busy = true;
    bool first = !std::exchange(intake.begun, true);
    bool last = intake.whole;
    intake.end_given = last;
    m_server.m_body_workers->enqueue(
        [this, connection, sink = intake.sink.get(), first, last, bytes = std::exchange(intake.arrived, {})] {
            bool going = (!first || sink->begin()) && (bytes.empty() || sink->take(bytes)) && (!last || sink->end());
            post([this, connection, going, last] { sink_done(connection, going, last); });
        });
}

void ConnectionServer::Watcher::sink_done(std::shared_ptr<Connection> const& connection, bool going, bool last)
{
    auto found = m_connections.find(connection->fd);
    // Closed meanwhile (its time was up, say), or refused: the sink's work is let go.
    if (found == m_connections.end() || found->second != connection || connection->lingering || m_draining) {
        connection->intake.reset();
        return;
    }
    connection->intake->busy = false;
    if (!going || last)
        return finish_intake(connection, going);
    advance_intake(connection);
}

// The request goes to a worker with what the sink kept of its body, read as a body of that length;
// a body that the sink stopped taking is never read, and the connection closes after the answer.
void ConnectionServer::Watcher::finish_intake(std::shared_ptr<Connection> const& connection, bool whole)
{
    auto intake = std::move(connection->intake);
    auto head = with_body_length(
        connection->unread().substr(0, connection->head_size), whole ? intake->sink->kept_size() : 0);
    connection->received.replace(connection->read_offset, connection->head_size, head);
    connection->head_size = head.size();
    connection->body = std::move(intake->sink);
    connection->body_unread = !whole;
    hand_over(connection);
}

void ConnectionServer::Watcher::set_interest(int fd, std::uint32_t events)
{
    epoll_event event { .events = events, .data = { .fd = fd } };
    if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) != 0 && errno == ENOENT)
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

// Sends what fits into the socket at once: short texts on a connection that is waiting anyway.
void ConnectionServer::Watcher::send_now(int fd, std::string_view text)
{
    [[maybe_unused]] auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ConnectionServer::Watcher::refuse(std::shared_ptr<Connection> const& connection, HeadRefusal const& refusal)
{
    if (m_server.m_log_refusal)
        m_server.m_log_refusal();
    auto body = fmt::format("{{\"detail\":\"{}\"}}", refusal.text);
    send_now(connection->fd,
        fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                    "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n{}",
            refusal.status, refusal.reason, body.size(), body));
    linger(connection);
}

void ConnectionServer::Watcher::wait_for_request(std::shared_ptr<Connection> const& connection)
{
    connection->deadline = Clock::now() + m_limits.request_head_timeout;
    connection->last_active = Clock::now();
    connection->awaiting_body = false;
    connection->head_taken = false;
    connection->head_size = 0;
    connection->body.reset();
    connection->body_unread = false;
    connection->client_gone = {};
    compact(*connection);
    set_interest(connection->fd, EPOLLIN | EPOLLRDHUP);
    m_waiting.insert(connection->fd);
    // NB: a pipelined request may already be here in full.
    if (!take_head(connection))
        return;
    if (connection->intake)
        return advance_intake(connection);
    if (request_ready(*connection))
        hand_over(connection);
}

// While a worker serves the request only a hang-up is watched, once, for the streams.
void ConnectionServer::Watcher::hand_over(std::shared_ptr<Connection> const& connection)
{
    if (m_draining)
        return close(connection);
    m_waiting.erase(connection->fd);
    set_interest(connection->fd, EPOLLRDHUP | EPOLLONESHOT);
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
    connection->last_active = Clock::now();
    connection->linger_end = connection->last_active + m_limits.linger_total;
    connection->deadline = std::min(connection->last_active + m_limits.linger, connection->linger_end);
    set_interest(connection->fd, EPOLLIN | EPOLLRDHUP);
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
        if (connection->lingering)
            return connection->dropped < m_limits.linger_bytes;
        if (connection->intake)
            return intake_has_room(*connection);
        return received.size() < MAX_REQUEST_HEAD_BYTES + m_limits.buffered_body_bytes;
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
            return close(connection);
        connection->deadline = std::min(connection->last_active + m_limits.linger, connection->linger_end);
        return;
    }
    if (!take_head(connection))
        return;
    if (connection->intake) {
        advance_intake(connection);
        // NB: a client may send its request and close its side at once; the request is served.
        if (ended && connection->intake && !connection->intake->whole && !connection->lingering)
            close(connection);
        return;
    }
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

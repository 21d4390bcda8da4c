#include "server/connection_server.h"

#include "server/log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <deque>
#include <expected>
#include <fcntl.h>
#include <fmt/format.h>
#include <future>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qm {

namespace {

    using Clock = std::chrono::steady_clock;

    // The longest request head read: far more than a browser sends.
    constexpr std::size_t MAX_REQUEST_HEAD_BYTES = 64 * 1024;
    constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

    int milliseconds_until(Clock::time_point deadline)
    {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }

    // Waits for the events on the socket; false on time-out or failure.
    bool wait_for(int fd, short events, std::chrono::milliseconds timeout)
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

    bool equal_ignoring_case(std::string_view a, std::string_view b)
    {
        return std::ranges::equal(a, b, [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    }

    std::string_view trimmed_blanks(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    // Where the request head at the start of the bytes ends, after its empty line; a line ends
    // with CRLF or a bare LF. None while the head is incomplete.
    std::optional<std::size_t> head_length(std::string_view bytes)
    {
        for (auto lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', lf + 1)) {
            if (bytes.substr(lf + 1).starts_with('\n'))
                return lf + 2;
            if (bytes.substr(lf + 1).starts_with("\r\n"))
                return lf + 3;
        }
        return std::nullopt;
    }

    // The words of the request line at the start of the bytes as the HTTP layer reads them:
    // separated by spaces, a run of spaces taken as one.
    std::vector<std::string_view> request_line_words(std::string_view bytes)
    {
        auto line = bytes.substr(0, bytes.find('\n'));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        std::vector<std::string_view> words;
        while (!line.empty()) {
            auto space = line.find(' ');
            if (space != 0)
                words.push_back(line.substr(0, space));
            if (space == std::string_view::npos)
                break;
            line.remove_prefix(space + 1);
        }
        return words;
    }

    RequestHead parse_head(std::string_view bytes)
    {
        auto head = bytes.substr(0, head_length(bytes).value_or(bytes.size()));
        auto words = request_line_words(head);
        auto first_line_end = head.find('\n');
        return { words.empty() ? "" : words[0], words.size() < 2 ? "" : words[1],
            first_line_end == std::string_view::npos ? "" : head.substr(first_line_end + 1) };
    }

    // The length a prepared head (see `prepare_head`) gives its body; none for a chunked one.
    std::optional<std::uint64_t> declared_length(RequestHead const& head)
    {
        auto declared = head.header("Content-Length");
        std::uint64_t length = 0;
        if (!head.header("Transfer-Encoding").empty()
            || std::from_chars(declared.data(), declared.data() + declared.size(), length).ec != std::errc())
            return std::nullopt;
        return length;
    }

    // How many bytes of the next request a worker needs at hand: its head, and a short body of
    // known length whole. None while the head is incomplete.
    std::optional<std::size_t> bytes_needed(std::string_view bytes, std::size_t buffered_body_bytes)
    {
        auto head = head_length(bytes);
        if (!head)
            return std::nullopt;
        auto length = declared_length(parse_head(bytes));
        if (!length || *length > buffered_body_bytes)
            return head;
        return *head + *length;
    }

    // A request that the watcher answers itself, before any worker sees it.
    struct Refusal {
        int status;
        std::string_view reason;
        std::string_view text;
    };

    struct PreparedHead {
        std::string text;
        /// The client waits for "100 Continue" before it sends the body.
        bool expects_continue {};
    };

    // The head as the HTTP layer reads it well: every line ended with CRLF, one body length that
    // is a plain number within `max_body_bytes` or the chunked coding alone, and a length of 0
    // stated where neither is (the layer would read such a body until the connection ends).
    // "Expect: 100-continue" is taken out: the watcher answers it.
    std::expected<PreparedHead, Refusal> prepare_head(std::string_view head, std::uint64_t max_body_bytes)
    {
        PreparedHead prepared;
        std::optional<std::uint64_t> length;
        std::size_t codings = 0;
        std::string_view coding;
        bool first = true;
        bool http_1_1 = false;
        while (!head.empty()) {
            auto line = head.substr(0, head.find('\n'));
            head.remove_prefix(std::min(head.size(), line.size() + 1));
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (line.empty())
                break;
            if (std::exchange(first, false)) {
                auto words = request_line_words(line);
                http_1_1 = words.size() == 3 && words[2] == "HTTP/1.1";
            } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
                auto name = line.substr(0, colon);
                auto value = trimmed_blanks(line.substr(colon + 1));
                if (equal_ignoring_case(name, "Content-Length")) {
                    std::uint64_t given = 0;
                    auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), given);
                    if (value.empty() || failure != std::errc() || end != value.data() + value.size()
                        || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; }))
                        return std::unexpected(
                            Refusal { 400, "Bad Request", "The Content-Length header must be a whole number" });
                    if (length && *length != given)
                        return std::unexpected(
                            Refusal { 400, "Bad Request", "The request gives two different Content-Length values" });
                    length = given;
                } else if (equal_ignoring_case(name, "Transfer-Encoding")) {
                    ++codings;
                    coding = value;
                } else if (equal_ignoring_case(name, "Expect") && equal_ignoring_case(value, "100-continue")) {
                    prepared.expects_continue = http_1_1;
                    continue;
                }
            }
            prepared.text.append(line).append("\r\n");
        }
        if (codings > 0 && (codings > 1 || !equal_ignoring_case(coding, "chunked")))
            return std::unexpected(
                Refusal { 501, "Not Implemented", "Request bodies are taken with the chunked transfer coding alone" });
        if (codings > 0 && length)
            return std::unexpected(
                Refusal { 400, "Bad Request", "A request may not give both a Content-Length and a Transfer-Encoding" });
        if (length && *length > max_body_bytes)
            return std::unexpected(Refusal { 413, "Payload Too Large", "The request body is too large" });
        if (codings == 0 && !length)
            prepared.text.append("Content-Length: 0\r\n");
        prepared.text.append("\r\n");
        return prepared;
    }

}

std::string_view RequestHead::header(std::string_view name) const
{
    auto rest = headers;
    while (!rest.empty()) {
        auto line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon != name.size()
            || !std::ranges::equal(line.substr(0, colon), name, [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               }))
            continue;
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        return value;
    }
    return {};
}

/// One client connection. Between requests it belongs to the watcher, while a request is
/// served to one worker; the watcher alone closes it.
struct ConnectionServer::Connection {
    int fd;
    /// Bytes received and not yet read by the HTTP layer (the head, and what followed it).
    std::string received;
    std::size_t read_offset {};
    /// When the head, or once it is here the short body, must have arrived; while lingering, when
    /// the connection is closed whatever comes.
    Clock::time_point deadline;
    /// When the client last sent something, or its last request was answered.
    Clock::time_point last_active { Clock::now() };
    bool awaiting_body {};
    /// The next request's head is here and has been prepared for the HTTP layer.
    bool head_taken {};
    /// Answered and shut for writing: what the client still sends is read and dropped until it
    /// closes its side, or `ConnectionLimits::linger` is up.
    bool lingering {};
    std::size_t dropped {};
    std::stop_source client_gone;

    std::string_view unread() const { return std::string_view(received).substr(read_offset); }
};

namespace {

    thread_local std::stop_token t_client_gone;
    thread_local bool t_stream_worker {};
    thread_local std::string_view t_stream_refusal;
    // Whether the body of the request being served is not read to its end (or its end is unknown).
    thread_local std::function<bool()> t_body_unread;

}

/// The socket as the HTTP layer reads and writes it: what the watcher received comes first.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(std::string& received, std::size_t& read_offset, int fd, std::stop_token client_gone,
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

    bool is_readable() const override
    {
        return m_read_offset < m_received.size() || wait_for(m_fd, POLLIN, read_wait());
    }

    bool is_writable() const override
    {
        return !m_client_gone.stop_requested() && wait_for(m_fd, POLLOUT, m_io_timeout);
    }

    ssize_t read(char* destination, std::size_t size) override
    {
        if (m_read_offset == m_received.size()) {
            m_received.clear();
            m_read_offset = 0;
            auto wait = read_wait();
            if (wait.count() == 0 || !wait_for(m_fd, POLLIN, wait))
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

    ssize_t write(char const* source, std::size_t size) override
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
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(m_fd, POLLOUT, m_io_timeout))
                continue;
            return -1;
        }
        return static_cast<ssize_t>(written);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(::getpeername, ip, port); }

    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(::getsockname, ip, port); }

    socket_t socket() const override { return m_fd; }

    /// The bytes read so far.
    std::size_t total_read() const { return m_total_read; }

private:
    // One read waits for the time-out of a read, and never beyond the body's deadline: the body
    // time-out from the start, one second more for each `m_bytes_per_second` read so far.
    std::chrono::milliseconds read_wait() const
    {
        auto allowed = m_read_deadline + std::chrono::milliseconds(m_total_read * 1000 / m_bytes_per_second);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(m_started + allowed - Clock::now());
        return std::clamp(left, std::chrono::milliseconds(0), m_io_timeout);
    }

    void address_of(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const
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

    std::string& m_received;
    std::size_t& m_read_offset;
    int m_fd;
    std::stop_token m_client_gone;
    std::chrono::milliseconds m_io_timeout;
    std::chrono::milliseconds m_read_deadline;
    std::size_t m_bytes_per_second;
    Clock::time_point m_started { Clock::now() };
    std::size_t m_total_read {};
};

/// Stream workers: threads started as streams need them, up to the limit, and kept for the
/// next stream when theirs ends; one that has no stream for a while ends. Some of them are kept
/// for the streams of the application's own origins.
class ConnectionServer::StreamWorkers {
public:
    StreamWorkers(std::size_t limit, std::size_t kept_for_own, std::chrono::milliseconds idle)
        : m_limit(limit)
        , m_kept_for_own(std::min(kept_for_own, limit))
        , m_idle(idle)
    {
    }

    ~StreamWorkers() { shut_down(); }

    /// Why a stream found no worker: none (it has one), every worker it may take is busy, or the
    /// system gave no thread for another (the user's task limit, say).
    enum class Shortage { None, AllBusy, NoThread };

    Shortage try_run(std::function<void()> job, bool own)
    {
        std::vector<std::thread> ended;
        auto shortage = Shortage::None;
        {
            std::lock_guard lock(m_mutex);
            ended.swap(m_ended);
            if (m_stopping || m_busy >= (own ? m_limit : m_limit - m_kept_for_own))
                return Shortage::AllBusy;
            if (m_threads.size() <= m_busy) {
                // NB: this runs on the watcher's thread, where an exception would end the process.
                try {
                    auto id = m_next_id;
                    m_threads.emplace(id, std::thread([this, id] { work(id); }));
                    ++m_next_id;
                } catch (std::system_error const& failure) {
                    log_line(fmt::format("No thread for another event stream: {}", failure.what()));
                    shortage = Shortage::NoThread;
                }
            }
            if (shortage == Shortage::None) {
                ++m_busy;
                m_jobs.push_back(std::move(job));
                m_changed.notify_one();
            }
        }
        join(ended);
        return shortage;
    }

    void shut_down()
    {
        std::map<std::uint64_t, std::thread> threads;
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        // NB: a worker that retires while this waits moves itself to m_ended; take both until none is left.
        while (true) {
            {
                std::lock_guard lock(m_mutex);
                threads.swap(m_threads);
                ended.swap(m_ended);
            }
            if (threads.empty() && ended.empty())
                return;
            for (auto& [id, thread] : threads)
                ended.push_back(std::move(thread));
            threads.clear();
            join(ended);
            ended.clear();
        }
    }

private:
    static void join(std::vector<std::thread>& threads)
    {
        for (auto& thread : threads) {
            if (thread.joinable())
                thread.join();
        }
    }

    void work(std::uint64_t id)
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            bool woken = m_changed.wait_for(lock, m_idle, [&] { return !m_jobs.empty() || m_stopping; });
            if (m_jobs.empty()) {
                // Idle too long (or stopping): the thread leaves its handle to be joined by the next
                // stream or the shut-down.
                if (!woken && !m_stopping) {
                    if (auto self = m_threads.find(id); self != m_threads.end()) {
                        m_ended.push_back(std::move(self->second));
                        m_threads.erase(self);
                    }
                }
                return;
            }
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            --m_busy;
        }
    }

    std::size_t m_limit;
    std::size_t m_kept_for_own;
    std::chrono::milliseconds m_idle;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    std::map<std::uint64_t, std::thread> m_threads;
    std::vector<std::thread> m_ended;
    std::uint64_t m_next_id {};
    std::size_t m_busy {};
    bool m_stopping {};
};

/// The thread that owns the connections between requests (see `ConnectionServer`).
class ConnectionServer::Watcher {
public:
    Watcher(ConnectionServer& server, ConnectionLimits const& limits)
        : m_server(server)
        , m_limits(limits)
        , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
        , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        epoll_event event { .events = EPOLLIN, .data = { .fd = m_wake } };
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
        m_thread = std::thread([this] { watch(); });
    }

    ~Watcher()
    {
        post([this] { m_stopping = true; });
        m_thread.join();
        ::close(m_wake);
        ::close(m_epoll);
    }

    /// Takes a new connection. At the limit the connection that has waited longest without
    /// sending anything is closed to make room; when every connection is being served, the new
    /// one is closed instead.
    void accept(int fd)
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

    /// A worker is done with the connection: it waits for its next request, or is closed.
    void release(std::shared_ptr<Connection> connection, bool keep_alive)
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

    /// Takes no more requests, ends the streams and closes the idle connections; the workers'
    /// connections are closed as they come back. Returns once that is done.
    void drain()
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

private:
    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
    }

    // Whether the next request is here as a worker needs it (see `bytes_needed`).
    bool request_ready(Connection const& connection) const
    {
        auto needed = bytes_needed(connection.unread(), m_limits.buffered_body_bytes);
        return connection.head_taken && needed && connection.unread().size() >= *needed;
    }

    // Drops what the HTTP layer has read; a connection without anything unread keeps no buffer.
    static void compact(Connection& connection)
    {
        connection.received.erase(0, connection.read_offset);
        connection.read_offset = 0;
        if (connection.received.empty())
            std::string().swap(connection.received);
    }

    // Prepares the next request's head once it is whole (see `prepare_head`), or refuses the
    // request. False when it was refused, and the connection is lingering.
    bool take_head(std::shared_ptr<Connection> const& connection)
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
        if (prepared->expects_continue && (!length || *length > 0)
            && connection->unread().size() == prepared->text.size())
            send_now(connection->fd, "HTTP/1.1 100 Continue\r\n\r\n");
        return true;
    }

    // Sends what fits into the socket at once: short texts on a connection that is waiting anyway.
    static void send_now(int fd, std::string_view text)
    {
        [[maybe_unused]] auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void refuse(std::shared_ptr<Connection> const& connection, Refusal const& refusal)
    {
        auto body = fmt::format("{{\"detail\":\"{}\"}}", refusal.text);
        send_now(connection->fd,
            fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                        "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n{}",
                refusal.status, refusal.reason, body.size(), body));
        linger(connection);
    }

    void wait_for_request(std::shared_ptr<Connection> const& connection, int operation)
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
    void hand_over(std::shared_ptr<Connection> const& connection)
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
    void linger(std::shared_ptr<Connection> const& connection)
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

    void close(std::shared_ptr<Connection> const& connection)
    {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection->fd, nullptr);
        m_waiting.erase(connection->fd);
        m_connections.erase(connection->fd);
        ::close(connection->fd);
    }

    // Makes room for a new connection: closes a lingering one, or else the one waiting for its
    // request that has been quiet longest. False when every connection is being served.
    bool close_idlest()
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

    void receive(std::shared_ptr<Connection> const& connection, std::uint32_t events)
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

    void close_late_connections()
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

    int next_timeout() const
    {
        if (m_waiting.empty())
            return -1;
        auto earliest = Clock::time_point::max();
        for (int fd : m_waiting)
            earliest = std::min(earliest, m_connections.at(fd)->deadline);
        return milliseconds_until(earliest);
    }

    void watch()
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

    void run_posted_tasks()
    {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks)
            task();
    }

    ConnectionServer& m_server;
    ConnectionLimits const& m_limits;
    int m_epoll;
    int m_wake;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    // Only the watcher's thread touches these.
    std::map<int, std::shared_ptr<Connection>> m_connections;
    // The connections that the watcher reads: waiting for a request, or lingering.
    std::set<int> m_waiting;
    std::vector<char> m_scratch = std::vector<char>(READ_CHUNK_BYTES);
    std::atomic<bool> m_draining {};
    bool m_stopping {};
    std::thread m_thread;
};

namespace {

    // httplib hands each accepted socket to its task queue; this one passes it straight on to
    // the watcher, so that the listening loop never waits.
    class InlineQueue final : public httplib::TaskQueue {
    public:
        explicit InlineQueue(std::function<void()> on_shutdown)
            : m_on_shutdown(std::move(on_shutdown))
        {
        }
        void enqueue(std::function<void()> task) override { task(); }
        void shutdown() override { m_on_shutdown(); }

    private:
        std::function<void()> m_on_shutdown;
    };

}

ConnectionServer::ConnectionServer(ConnectionLimits limits, RequestClassifier classify)
    : m_limits(limits)
    , m_classify(std::move(classify))
    , m_request_workers(std::make_unique<httplib::ThreadPool>(limits.request_workers))
    , m_outbound_workers(std::make_unique<httplib::ThreadPool>(std::max<std::size_t>(limits.outbound_workers, 1)))
    , m_body_workers(std::make_unique<httplib::ThreadPool>(std::max<std::size_t>(limits.body_workers, 1)))
    , m_stream_workers(
          std::make_unique<StreamWorkers>(limits.stream_workers, limits.own_stream_workers, limits.stream_worker_idle))
{
    new_task_queue = [this] { return new InlineQueue([this] { shut_down_connections(); }); };
    // NB: httplib's default takes SO_REUSEPORT, with which a second server binds beside this one and
    // the kernel deals the connections between them; SO_REUSEADDR only lets a restart bind at once.
    set_socket_options([](socket_t socket) {
        int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.request_head_timeout).count());
    set_post_routing_handler({});
    m_watcher = std::make_unique<Watcher>(*this, m_limits);
}

ConnectionServer& ConnectionServer::set_post_routing_handler(Handler handler)
{
    httplib::Server::set_post_routing_handler(
        [handler = std::move(handler)](httplib::Request const& req, httplib::Response& res) {
            if (handler)
                handler(req, res);
            // The client may still be sending the body, which would be taken for its next request.
            if (t_body_unread && t_body_unread()) {
                res.headers.erase("Keep-Alive");
                res.set_header("Connection", "close");
            }
        });
    return *this;
}

ConnectionServer::~ConnectionServer() { shut_down_connections(); }

void ConnectionServer::shut_down_connections()
{
    if (!m_watcher)
        return;
    // NB: the workers finish before the watcher ends: they hand their connections back to it.
    m_stopping = true;
    m_watcher->drain();
    m_stream_workers->shut_down();
    m_request_workers->shutdown();
    m_outbound_workers->shutdown();
    m_body_workers->shutdown();
    m_watcher.reset();
}

int ConnectionServer::bind_to_loopback(int port)
{
    int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
    // NB: httplib listens with a backlog of five; a burst of connections beyond it would wait
    // for the client's retransmission, a second or more.
    if (bound > 0 && ::listen(svr_sock_, SOMAXCONN) != 0)
        return -1;
    return bound;
}

bool ConnectionServer::process_and_close_socket(socket_t fd)
{
    m_watcher->accept(fd);
    return true;
}

void ConnectionServer::dispatch(std::shared_ptr<Connection> const& connection)
{
    auto head = parse_head(connection->unread());
    auto kind = m_classify(head);
    if (kind == WorkerKind::Outbound)
        return m_outbound_workers->enqueue([this, connection] { serve(connection, false); });
    // A body that is not here yet arrives at its sender's pace: never on a request worker.
    if (kind == WorkerKind::Request) {
        auto length = declared_length(head);
        if (!length || *length > m_limits.buffered_body_bytes)
            return m_body_workers->enqueue([this, connection] { serve(connection, false); });
    }
    std::string_view refusal;
    if (kind == WorkerKind::Stream || kind == WorkerKind::OwnStream) {
        auto shortage
            = m_stream_workers->try_run([this, connection] { serve(connection, true); }, kind == WorkerKind::OwnStream);
        if (shortage == StreamWorkers::Shortage::None)
            return;
        refusal = shortage == StreamWorkers::Shortage::NoThread
            ? "The system gives the runtime no thread for another event stream now; close one and try again"
            : "Too many event streams are open; close one and try again";
    }
    // A stream without a worker of its own is refused there.
    m_request_workers->enqueue([this, connection, refusal] { serve(connection, false, refusal); });
}

void ConnectionServer::serve(
    std::shared_ptr<Connection> const& connection, bool stream_worker, std::string_view stream_refusal)
{
    // Requests still waiting for a worker when the server stops are not served.
    if (m_stopping)
        return m_watcher->release(connection, false);
    t_client_gone = connection->client_gone.get_token();
    t_stream_worker = stream_worker;
    t_stream_refusal = stream_refusal;
    ConnectionStream stream(connection->received, connection->read_offset, connection->fd, t_client_gone, m_limits);
    // Where the body ends; none for a chunked one, whose end is not counted.
    std::optional<std::size_t> body_end;
    auto note_body = [&](httplib::Request const& request) {
        if (request.has_header("Transfer-Encoding"))
            return;
        // NB: saturated, so that no length can wrap into one that reads as already received.
        auto length = request.get_header_value<std::uint64_t>("Content-Length");
        body_end = length > SIZE_MAX - stream.total_read() ? SIZE_MAX : stream.total_read() + length;
    };
    // A request refused before its body was read (a missing token, say) leaves the body on the
    // connection, where it would be taken for the next request. Reading it would let a slow
    // sender hold this worker: the connection is closed instead.
    t_body_unread = [&] { return !body_end || stream.total_read() < *body_end; };
    bool closed = false;
    bool served = false;
    try {
        served = process_request(stream, /* close_connection */ false, closed, note_body);
    } catch (std::exception const& failure) {
        log_line(fmt::format("A connection failed: {}", failure.what()));
    }
    bool keep_alive = served && !closed && !t_body_unread();
    t_body_unread = {};
    t_client_gone = {};
    t_stream_worker = false;
    t_stream_refusal = {};
    m_watcher->release(connection, keep_alive);
}

std::stop_token client_gone_token() { return t_client_gone; }

bool on_stream_worker() { return t_stream_worker; }

std::string_view stream_refusal() { return t_stream_refusal; }

}

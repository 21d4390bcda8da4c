#pragma once

#include "server/body_pace.h"
#include "server/body_sink.h"
#include "server/connection_server.h"
#include "server/connection_stream.h"
#include "server/request_head.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qm {

/// A body that did not come with its head, while it arrives: what the watcher has read of it goes
/// to its sink a part at a time, on a body worker, and the request goes to a worker once it is whole.
struct BodyIntake {
    std::unique_ptr<BodySink> sink;
    /// What is still to come of a body of known length; none for a chunked one.
    std::optional<std::uint64_t> left;
    ChunkedBody chunks;
    /// Bytes of the body that arrived and wait for the sink.
    std::string arrived;
    /// When the body is given up (as sent, its chunks' framing included).
    BodyPace pace;
    /// A part is with the sink.
    bool busy {};
    bool begun {};
    /// Its end has been given to the sink.
    bool end_given {};
    /// The whole body has arrived.
    bool whole {};
    /// The connection is not read until the sink has taken what arrived (or, once the body is
    /// whole, until the request is answered).
    bool paused {};
};

/// One client connection. Between requests it belongs to the watcher, while a request is
/// served to one worker; the watcher alone closes it.
struct ConnectionServer::Connection {
    int fd;
    /// Bytes received and not yet read by the HTTP layer (the head, and what followed it).
    std::string received;
    std::size_t read_offset {};
    /// When the head, or once it is here the short body, must have arrived; while lingering, when
    /// the connection is closed unless more comes.
    std::chrono::steady_clock::time_point deadline;
    /// When the client last sent something, or its last request was answered.
    std::chrono::steady_clock::time_point last_active { std::chrono::steady_clock::now() };
    bool awaiting_body {};
    /// The next request's head is here and has been prepared for the HTTP layer.
    bool head_taken {};
    /// The prepared head's size, at the start of what is unread.
    std::size_t head_size {};
    /// The body that did not come with its head, while it arrives.
    std::unique_ptr<BodyIntake> intake;
    /// While a worker serves the request: the sink that took its body, which the HTTP layer reads
    /// what it kept of.
    std::unique_ptr<BodySink> body;
    /// The request went to a worker without (all of) its body, which is never read: the connection
    /// is closed after the answer.
    bool body_unread {};
    /// Answered and shut for writing: what the client still sends is read and dropped until it
    /// closes its side, or stops sending (see `ConnectionLimits::linger`).
    bool lingering {};
    std::size_t dropped {};
    /// While lingering: when the connection is closed whatever comes.
    std::chrono::steady_clock::time_point linger_end;
    std::stop_source client_gone;

    std::string_view unread() const { return std::string_view(received).substr(read_offset); }
};

/// The thread that owns the connections between requests (see `ConnectionServer`). Its public
/// methods may be called from any thread: they post their work to the watcher's own.
class ConnectionServer::Watcher {
public:
    Watcher(ConnectionServer& server, ConnectionLimits const& limits);
    ~Watcher();

    /// Takes a new connection. At the limit the connection that has waited longest without
    /// sending anything is closed to make room; when every connection is being served, the new
    /// one is closed instead.
    void accept(int fd);

    /// A worker is done with the connection: it waits for its next request, or is closed.
    void release(std::shared_ptr<Connection> connection, bool keep_alive);

    /// Takes no more requests, ends the streams and closes the idle connections; the workers'
    /// connections are closed as they come back. Returns once that is done.
    void drain();

private:
    void post(std::function<void()> task);
    bool request_ready(Connection const& connection) const;
    static void compact(Connection& connection);
    bool take_head(std::shared_ptr<Connection> const& connection);
    bool intake_has_room(Connection const& connection) const;
    void advance_intake(std::shared_ptr<Connection> const& connection);
    void give_to_sink(std::shared_ptr<Connection> const& connection);
    void sink_done(std::shared_ptr<Connection> const& connection, bool going, bool last);
    void finish_intake(std::shared_ptr<Connection> const& connection, bool whole);
    void set_interest(int fd, std::uint32_t events);
    static void send_now(int fd, std::string_view text);
    void refuse(std::shared_ptr<Connection> const& connection, HeadRefusal const& refusal);
    void wait_for_request(std::shared_ptr<Connection> const& connection);
    void hand_over(std::shared_ptr<Connection> const& connection);
    void linger(std::shared_ptr<Connection> const& connection);
    void close(std::shared_ptr<Connection> const& connection);
    bool close_idlest();
    void receive(std::shared_ptr<Connection> const& connection, std::uint32_t events);
    void close_late_connections();
    int next_timeout() const;
    void watch();
    void run_posted_tasks();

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

}

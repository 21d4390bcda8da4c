#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

namespace qm {

struct ConnectionLimits {
    /// Threads that answer ordinary requests; a request waits for a free one.
    std::size_t request_workers { 32 };
    /// Event streams open at once, each on a thread of its own; one more is refused with 503.
    std::size_t stream_workers { 1024 };
    /// Connections open at once; further ones are closed as soon as they are accepted.
    std::size_t connections { 4096 };
    /// How long a connection may take to send a whole request head, and how long a kept-alive
    /// connection may stay idle.
    std::chrono::milliseconds request_head_timeout { 10'000 };
    /// How long one read of a request body or one write of a reply may wait.
    std::chrono::milliseconds io_timeout { 5'000 };
};

/// Tells from a request line whether the request opens an event stream.
using StreamRequestTest = std::function<bool(std::string_view method, std::string_view target)>;

/// The HTTP server with its own connection handling, so that neither slow clients nor open
/// event streams can starve the requests. One thread watches every connection that is between
/// requests and reads what arrives without blocking; a connection that has not sent a whole
/// request head within the time-out is closed. A complete head goes to a request worker, or,
/// for an event stream, to a stream worker of its own; while the stream runs the watcher
/// notices at once when its client goes away (see `client_gone_token`).
class ConnectionServer : public httplib::Server {
public:
    ConnectionServer(ConnectionLimits, StreamRequestTest);
    ~ConnectionServer() override;

    /// Binds 127.0.0.1 at `port` (0: any free port) with room for many connections arriving at
    /// once; answers the bound port, or -1.
    int bind_to_loopback(int port);

private:
    struct Connection;
    class Watcher;
    class StreamWorkers;

    bool process_and_close_socket(socket_t) override;
    void serve(std::shared_ptr<Connection> const&, bool stream_worker);
    void dispatch(std::shared_ptr<Connection> const&);
    /// Ends the watcher and the workers (the listening loop has ended).
    void shut_down_connections();

    ConnectionLimits m_limits;
    StreamRequestTest m_is_stream;
    std::unique_ptr<httplib::ThreadPool> m_request_workers;
    std::unique_ptr<StreamWorkers> m_stream_workers;
    std::unique_ptr<Watcher> m_watcher;
};

/// While a stream is served: stops as soon as its client has closed the connection.
/// Elsewhere a token that never stops.
std::stop_token client_gone_token();

/// Whether the current request runs on a stream worker; false when every stream worker was busy
/// (or the request was not served by a `ConnectionServer`).
bool on_stream_worker();

}

#pragma once

#include "platform/os/unique_fd.h"
#include "server/body_sink.h"
#include "server/request_head.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

namespace qm {

struct ConnectionLimits {
    /// Threads that answer ordinary requests; a request waits for a free one.
    std::size_t request_workers { 32 };
    /// Threads that answer the requests which wait on another program or service (see
    /// `WorkerKind::Outbound`); such a request waits for a free one of them, never for a request worker.
    std::size_t outbound_workers { 4 };
    /// Threads that hand what has arrived of the bodies that do not come with their heads (longer than
    /// `buffered_body_bytes`, or chunked) to their `BodySink`s, a part at a time; they never wait for a client.
    std::size_t body_workers { 8 };
    /// Event streams open at once, each on a thread of its own; one more is refused with 503.
    std::size_t stream_workers { 1024 };
    /// Of the stream workers, this many serve only the streams of the application's own origins
    /// (`WorkerKind::OwnStream`), so that other clients cannot take them all.
    std::size_t own_stream_workers { 64 };
    /// A stream worker without a stream for this long ends.
    std::chrono::milliseconds stream_worker_idle { 60'000 };
    /// Connections open at once. A further one takes the place of the connection that has waited
    /// longest without sending anything; when every connection is being served, it is closed.
    std::size_t connections { 4096 };
    /// A connection closed after an answer whose request was not read to its end goes on reading
    /// (and dropping) what its client sends, so that a client that writes its whole body before it
    /// reads gets to read the answer rather than a reset: until the client has sent nothing for
    /// `linger`, for at most `linger_total` in all, and at most `linger_bytes` (more than any route
    /// takes, so that a body too long for its route is taken whole).
    std::chrono::milliseconds linger { 5'000 };
    std::chrono::milliseconds linger_total { 60'000 };
    std::size_t linger_bytes { 64 * 1024 * 1024 };
    /// How long a connection may take to send a whole request head, and how long a kept-alive
    /// connection may stay idle.
    std::chrono::milliseconds request_head_timeout { 10'000 };
    /// A short body (see `buffered_body_bytes`) must be whole this long after its head. Any other is
    /// given up when none of it has come for this long, or when less than `body_min_bytes_per_second`
    /// of it came on average over a window of this length (see `BodyPace`): one that arrives steadily
    /// goes on until it is whole.
    std::chrono::milliseconds request_body_timeout { 30'000 };
    std::size_t body_min_bytes_per_second { 32 * 1024 };
    /// A body of at most this many bytes (by its Content-Length) is received with its head, in
    /// memory; a longer or chunked one goes to its `BodySink` as it arrives. Either way the request
    /// goes to a worker only once its body is whole, so that a slow sender holds no worker.
    std::size_t buffered_body_bytes { 64 * 1024 };
    /// Where bodies kept whole (see `KeptBody`) are written; the system's temporary folder when empty.
    std::filesystem::path body_folder;
    /// How long one write of a reply may wait.
    std::chrono::milliseconds io_timeout { 5'000 };
};

/// A socket that listens on 127.0.0.1, taken before the server that serves it exists.
struct LoopbackSocket {
    UniqueFd fd;
    int port {};
};

/// Binds 127.0.0.1 at `port` (0: any free port) and listens there, with room for many connections
/// arriving at once; none when another socket listens on the port.
std::optional<LoopbackSocket> listen_on_loopback(int port);

/// Plans the body of a request from its head. Called on the watcher's thread: it must not wait.
using BodyPlanner = std::function<BodyPlan(RequestHead const&)>;

/// Which workers serve a request.
enum class WorkerKind {
    Request,
    /// A request that waits on another program or service (an MCP server, a model provider).
    Outbound,
    /// An event stream.
    Stream,
    /// An event stream of the application's own origin, which may take the stream workers kept for it.
    OwnStream,
};

/// Tells from a request head which workers serve it.
using RequestClassifier = std::function<WorkerKind(RequestHead const&)>;

/// The HTTP server with its own connection handling, so that neither slow clients nor open
/// event streams can starve the requests. One thread watches every connection that is between
/// requests and reads what arrives without blocking, bodies included; a connection that has not
/// sent a whole request head within the time-out, or its body within the body time-out, is closed.
/// A request whose body is whole goes to a request worker, to an outbound worker, or, for an event
/// stream, to a stream worker of its own; while the stream runs the watcher notices at once when
/// its client goes away (see `client_gone_token`). No worker ever waits for a client to send. A
/// reply sent before its request's body was read (a refusal) says `Connection: close`, and the
/// connection is closed rather than drained.
class ConnectionServer : public httplib::Server {
public:
    ConnectionServer(ConnectionLimits, RequestClassifier);
    ~ConnectionServer() override;

    /// As httplib's; a request whose body its sink refused (see `BodySink::refusal`) is answered
    /// with that refusal before the handler is asked.
    ConnectionServer& set_pre_routing_handler(HandlerWithResponse);
    /// As httplib's; the reply gets `Connection: close` after the handler when the request's
    /// body is left unread.
    ConnectionServer& set_post_routing_handler(Handler);

    /// Binds 127.0.0.1 at `port` (0: any free port) with room for many connections arriving at
    /// once; answers the bound port, or -1.
    int bind_to_loopback(int port);
    /// Serves on a socket that `listen_on_loopback` made, which it takes; answers its port, or -1.
    int serve_on(LoopbackSocket);

    /// How bodies that do not come with their heads are taken; by default each is kept whole up
    /// to the payload limit. Set before `listen`.
    void set_body_planner(BodyPlanner);
    /// Called on the watcher's thread for each request that it refuses itself, on its head or its
    /// framing, which the HTTP layer's logger never sees. Set before `listen`.
    void set_refusal_logger(std::function<void()>);

private:
    struct Connection;
    class Watcher;
    class StreamWorkers;

    bool process_and_close_socket(socket_t) override;
    /// `stream_refusal`: for an event stream that found no stream worker, why.
    void serve(std::shared_ptr<Connection> const&, bool stream_worker, std::string_view stream_refusal = {});
    void dispatch(std::shared_ptr<Connection> const&);
    BodyPlan plan_body(RequestHead const&) const;
    /// Ends the watcher and the workers (the listening loop has ended).
    void shut_down_connections();

    ConnectionLimits m_limits;
    RequestClassifier m_classify;
    BodyPlanner m_plan_body;
    std::function<void()> m_log_refusal;
    std::atomic<bool> m_stopping {};
    std::unique_ptr<httplib::ThreadPool> m_request_workers;
    std::unique_ptr<httplib::ThreadPool> m_outbound_workers;
    std::unique_ptr<httplib::ThreadPool> m_body_workers;
    std::unique_ptr<StreamWorkers> m_stream_workers;
    std::unique_ptr<Watcher> m_watcher;
};

/// While a request is served: stops as soon as its client has closed the connection (or shut
/// its side of it), or the server stops. Elsewhere a token that never stops.
std::stop_token client_gone_token();

/// Whether the current request runs on a stream worker; false when every stream worker was busy,
/// or the system gave no thread for another (or the request was not served by a `ConnectionServer`).
bool on_stream_worker();

/// For an event stream that is not on a stream worker: why, as the refusal says it.
std::string_view stream_refusal();

}

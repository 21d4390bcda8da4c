#include "server/connection_server.h"

#include "server/api_failure.h"
#include "server/connection_stream.h"
#include "server/connection_watcher.h"
#include "server/log.h"
#include "server/request_head.h"
#include "server/stream_workers.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <utility>

namespace qm {

namespace {

    thread_local std::stop_token t_client_gone;
    thread_local bool t_stream_worker {};
    thread_local std::string_view t_stream_refusal;
    thread_local BodySink* t_body_sink {};
    // Whether the body of the request being served is not read to its end (or its end is unknown).
    thread_local std::function<bool()> t_body_unread;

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
    if (m_limits.body_folder.empty())
        m_limits.body_folder = std::filesystem::temp_directory_path();
    new_task_queue = [this] { return new InlineQueue([this] { shut_down_connections(); }); };
    // Clients are told to keep an idle connection for half the time the watcher keeps it: one that is
    // late to notice the time is up (a busy machine, a busy event loop) would otherwise send its next
    // request into a connection that is being closed, and meet a reset.
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.request_head_timeout / 2).count());
    set_pre_routing_handler({});
    set_post_routing_handler({});
    m_watcher = std::make_unique<Watcher>(*this, m_limits);
}

ConnectionServer& ConnectionServer::set_pre_routing_handler(HandlerWithResponse handler)
{
    httplib::Server::set_pre_routing_handler(
        [handler = std::move(handler)](httplib::Request const& req, httplib::Response& res) {
            if (t_body_sink && t_body_sink->refusal()) {
                send_failure(res, *t_body_sink->refusal());
                return HandlerResponse::Handled;
            }
            return handler ? handler(req, res) : HandlerResponse::Unhandled;
        });
    return *this;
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

void ConnectionServer::set_body_planner(BodyPlanner planner) { m_plan_body = std::move(planner); }

void ConnectionServer::set_refusal_logger(std::function<void()> log) { m_log_refusal = std::move(log); }

BodyPlan ConnectionServer::plan_body(RequestHead const& head) const
{
    if (m_plan_body)
        return m_plan_body(head);
    return { .max_bytes = payload_max_length_ };
}

std::optional<LoopbackSocket> listen_on_loopback(int port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return std::nullopt;
    // NB: SO_REUSEADDR only lets a restart bind at once; SO_REUSEPORT (httplib's default) would let a second
    // server bind beside this one, and the kernel deal the connections between them.
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address { .sin_family = AF_INET,
        .sin_port = htons(static_cast<std::uint16_t>(port)),
        .sin_addr = { .s_addr = htonl(INADDR_LOOPBACK) },
        .sin_zero = {} };
    socklen_t length = sizeof address;
    // NB: a backlog of five (httplib's) would leave a burst of connections beyond it waiting for the client's
    // retransmission, a second or more.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd.get(), SOMAXCONN) != 0
        || ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::nullopt;
    return LoopbackSocket { std::move(fd), ntohs(address.sin_port) };
}

int ConnectionServer::bind_to_loopback(int port)
{
    auto socket = listen_on_loopback(port);
    return socket ? serve_on(std::move(*socket)) : -1;
}

int ConnectionServer::serve_on(LoopbackSocket socket)
{
    // NB: httplib closes the socket it serves on when it stops: it gets a descriptor of its own, and this one
    // goes, so that a stopped server refuses connections at once.
    int fd = ::fcntl(socket.fd.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    svr_sock_ = fd;
    return socket.port;
}

bool ConnectionServer::process_and_close_socket(socket_t fd)
{
    m_watcher->accept(fd);
    return true;
}

void ConnectionServer::dispatch(std::shared_ptr<Connection> const& connection)
{
    auto kind = m_classify(parse_head(connection->unread()));
    if (kind == WorkerKind::Outbound)
        return m_outbound_workers->enqueue([this, connection] { serve(connection, false); });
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
    t_body_sink = connection->body.get();
    ConnectionStream stream(connection->received, connection->read_offset, connection->fd, t_client_gone, m_limits);
    if (connection->body)
        stream.insert_body(*connection->body, connection->read_offset + connection->head_size);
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
    // connection, where it would be taken for the next request: the connection is closed instead.
    t_body_unread = [&] { return connection->body_unread || !body_end || stream.total_read() < *body_end; };
    bool closed = false;
    bool served = false;
    try {
        served = process_request(stream, /* close_connection */ false, closed, note_body);
    } catch (std::exception const& failure) {
        log_line(fmt::format("A connection failed: {}", failure.what()));
    }
    bool keep_alive = served && !closed && !t_body_unread();
    t_body_unread = {};
    t_body_sink = nullptr;
    t_client_gone = {};
    t_stream_worker = false;
    t_stream_refusal = {};
    m_watcher->release(connection, keep_alive);
}

std::stop_token client_gone_token() { return t_client_gone; }

bool on_stream_worker() { return t_stream_worker; }

std::string_view stream_refusal() { return t_stream_refusal; }

BodySink* body_sink() { return t_body_sink; }

}

#pragma once

#include "common/result.h"
#include "server/request_log.h"
#include "server/router.h"

#include <memory>

namespace httplib {
struct Request;
struct Response;
}

namespace qm {

class ConnectionServer;
struct BodyPlan;
struct LoopbackSocket;
struct RequestHead;
enum class WorkerKind;

struct Services;

/// The HTTP server on 127.0.0.1: the API under the host 127.0.0.1 and the previews under the
/// host localhost and the sites' hosts beside it (see `PreviewHost`), with every check that
/// applies to all routes made before routing.
class HttpServer {
public:
    explicit HttpServer(Services&);
    ~HttpServer();

    /// Takes the socket to serve on; answers its port.
    Result<int> serve_on(LoopbackSocket);
    /// Serves until `stop`; call after a successful `serve_on`.
    void listen();
    void stop();

private:
    enum class HostKind { Api, Preview, Unknown };

    HostKind host_kind(httplib::Request const&) const;
    bool is_allowed_origin(std::string const& origin) const;
    bool carries_token(httplib::Request const&) const;
    /// Which workers serve a request, from its head alone.
    WorkerKind worker_kind(RequestHead const&) const;
    /// How a request's body is taken, from its head alone: not at all when the checks made before
    /// routing answer the request.
    BodyPlan body_plan(RequestHead const&) const;
    struct EarlyRefusal {
        Refusal kind;
        int status;
        std::string_view text;
    };
    /// The checks that apply to every route, made before routing: how they refuse the request, if they do.
    std::optional<EarlyRefusal> refusal_before_routing(httplib::Request const&) const;
    /// The same, and the answer to a preflight: true when they answered the request.
    bool answered_before_routing(httplib::Request const&, httplib::Response&) const;
    void install_checks();
    void log_request(httplib::Request const&, httplib::Response const&);

    Services& m_services;
    // NB: before the server, whose workers log until it ends.
    RequestLog m_log;
    std::unique_ptr<ConnectionServer> m_server;
    Router m_api;
    Router m_preview;
    int m_port {};
};

}

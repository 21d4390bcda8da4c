#pragma once

#include "common/result.h"
#include "server/router.h"

#include <memory>

namespace httplib {
struct Request;
struct Response;
}

namespace qm {

class ConnectionServer;
struct BodyPlan;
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

    /// Binds 127.0.0.1 at `port` (0: any free port) and answers the bound port.
    Result<int> bind(int port);
    /// Serves until `stop`; call after a successful `bind`.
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
    /// The checks that apply to every route, made before routing: true when they answered the request.
    bool answered_before_routing(httplib::Request const&, httplib::Response&) const;
    void install_checks();

    Services& m_services;
    std::unique_ptr<ConnectionServer> m_server;
    Router m_api;
    Router m_preview;
    int m_port {};
};

}

/*
 * Sorts requests on one loopback port between two routers by their Host header, with the API in
 * one and the previews in the other. The request's head alone decides which kind of worker serves
 * it and whether its body is kept. The shared checks then answer it or let it through to its
 * router, and the reply gets its common headers before the request is logged or counted. Body
 * planning, routing and logging consult the same refusal checks, which therefore have to stay free
 * of side effects. The host checks compare against the port that `serve_on` stores, so it must
 * succeed before `listen`.
 */
#include "server/http_server.h"

#include "common/uncompressed_replies.h"
#include "routes/routes.h"
#include "runtime_options.h"
#include "server/connection_server.h"
#include "server/log.h"
#include "server/preview_sites.h"
#include "server/request_head.h"
#include "server/request_log.h"
#include "services.h"

#include <algorithm>
#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>

namespace qm {

namespace {

    // The ceiling for a body on any route: 600 * 1024 * 1024 is 629,145,600 bytes. A route's own
    // limit is checked apart from it, in `refusal_before_routing`.
    constexpr std::size_t MAX_REQUEST_BYTES = 600u * 1024 * 1024;

    // The request as the HTTP layer reads it, from its head alone: its path and query decoded,
    // and its header fields with their values decoded and trimmed.
    httplib::Request as_request(RequestHead const& head)
    {
        httplib::Request req;
        req.method = head.method;
        req.target = head.target;
        // For "/a%20b?x=1" the path becomes "/a b" and `x=1` goes to the parameters. Without a '?'
        // the position is `npos`, so `substr` takes the whole target. The `false` leaves a '+' in
        // the path as it is instead of making it a space.
        auto query = req.target.find('?');
        req.path = httplib::detail::decode_url(req.target.substr(0, query), false);
        if (query != std::string::npos)
            httplib::detail::parse_query_text(req.target.substr(query + 1), req.params);
        // The headers are a multimap, so a field that is sent twice is kept twice.
        for_each_field(head.headers, [&](std::string_view name, std::string_view value) {
            req.headers.emplace(std::string(name), httplib::detail::decode_url(std::string(value), false));
        });
        return req;
    }

    std::string status_text(int status)
    {
        switch (status) {
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        default:
            return fmt::format("HTTP status {}", status);
        }
    }

}

// The callback given to the server reads `m_api` and `m_port`, which are initialized after
// `m_server`, so it must not run before this constructor is done.
HttpServer::HttpServer(Services& services)
    : m_services(services)
    , m_log(services.options.request_log_interval)
    , m_server(std::make_unique<ConnectionServer>(
          ConnectionLimits { .request_body_timeout = services.options.request_body_timeout,
              // The data folder's temporary folder, on the disk the runtime keeps its data on.
              .body_folder = services.options.data_dir / "tmp" },
          [this](RequestHead const& head) { return worker_kind(head); }))
{
    register_health_routes(m_api, services);
    register_project_routes(m_api, services);
    register_conversation_routes(m_api, services);
    register_message_routes(m_api, services);
    register_attachment_routes(m_api, services);
    register_run_routes(m_api, services);
    register_permission_routes(m_api, services);
    register_resource_routes(m_api, services);
    register_local_preview_routes(m_api, services);
    register_external_routes(m_api, services);
    register_workspace_event_routes(m_api, services);
    register_settings_routes(m_api, services);
    register_environment_routes(m_api, services);
    register_model_profile_routes(m_api, services);
    register_service_profile_routes(m_api, services);
    register_schedule_routes(m_api, services);
    register_extension_routes(m_api, services);
    register_mcp_routes(m_api, services);
    register_im_channel_routes(m_api, services);
    register_im_routes(m_api, services);
    // The preview routes have a router of their own, so an API path asked for under a preview host
    // finds no API route.
    register_preview_routes(m_preview, services);

    m_server->set_payload_max_length(MAX_REQUEST_BYTES);
    m_server->set_body_planner([this](RequestHead const& head) { return body_plan(head); });
    m_server->set_refusal_logger([this] { m_log.count(Refusal::Malformed); });
    install_checks();

    auto dispatch = [this](httplib::Request const& req, httplib::Response& res) {
        (host_kind(req) == HostKind::Preview ? m_preview : m_api).dispatch(req, res);
    };
    // A body is left unread until its route is known, so that uploads are streamed to disk and
    // other bodies are held to their route's limit.
    auto dispatch_with_body
        = [this](httplib::Request const& req, httplib::Response& res, httplib::ContentReader const& reader) {
              (host_kind(req) == HostKind::Preview ? m_preview : m_api).dispatch(req, res, &reader);
          };
    // The pattern matches every path, which leaves the real matching to the `Router`. The HTTP
    // layer sends HEAD requests through the GET handlers as well.
    m_server->Get(".*", dispatch);
    m_server->Post(".*", dispatch_with_body);
    m_server->Put(".*", dispatch_with_body);
    m_server->Patch(".*", dispatch_with_body);
    // A DELETE may come with a body or without one: this handler gets the reader for the first
    // case, and the plain one below serves the second.
    m_server->Delete(".*", dispatch_with_body);
    m_server->Delete(".*", dispatch);
}

// Defined here because the header only declares `ConnectionServer`, and destroying the
// `unique_ptr` needs the complete type.
HttpServer::~HttpServer() = default;

HttpServer::HostKind HttpServer::host_kind(httplib::Request const& req) const
{
    auto host = req.get_header_value("Host");
    if (host == fmt::format("127.0.0.1:{}", m_port))
        return HostKind::Api;
    if (parse_preview_host(host, m_port))
        return HostKind::Preview;
    return HostKind::Unknown;
}

// Compares the whole string, so an origin that differs just in scheme or port does not match.
bool HttpServer::is_allowed_origin(std::string const& origin) const
{
    return std::ranges::find(m_services.options.allowed_origins, origin) != m_services.options.allowed_origins.end();
}

bool HttpServer::carries_token(httplib::Request const& req) const
{
    auto const& expected = m_services.request_token;
    auto given = req.get_header_value(m_services.options.token_header);
    // The sizes are compared first because `CRYPTO_memcmp` reads `expected.size()` bytes from both
    // sides. Its running time does not depend on where the bytes differ.
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

std::optional<HttpServer::EarlyRefusal> HttpServer::refusal_before_routing(httplib::Request const& req) const
{
    // A name other than the loopback address or localhost with our port means that another
    // site's name resolves here (DNS rebinding).
    auto kind = host_kind(req);
    if (kind == HostKind::Unknown)
        return EarlyRefusal { Refusal::ForeignHost, 403,
            "The Host header must name 127.0.0.1 or localhost with the runtime's port" };
    auto host = req.get_header_value("Host");
    if (kind == HostKind::Preview
        && is_cross_site_subresource(req.get_header_value("Sec-Fetch-Site"), req.get_header_value("Sec-Fetch-Dest")))
        return EarlyRefusal { Refusal::ForeignOrigin, 403, "Previewed files are not served to other sites' pages" };
    // A site reads its own files; every other page (sandboxed ones, "null") nothing.
    if (req.has_header("Origin") && !is_allowed_origin(req.get_header_value("Origin"))
        && !(kind == HostKind::Preview && is_own_origin(req.get_header_value("Origin"), host)))
        return EarlyRefusal { Refusal::ForeignOrigin, 403, "Requests from this origin are not allowed" };
    // The dereference relies on `kind`: it is `Preview` just when the same host and port have
    // already parsed.
    if (kind == HostKind::Preview && !serves_target(*parse_preview_host(host, m_port), req.target))
        return EarlyRefusal { Refusal::NoRoute, 404, "Not Found" };

    Router const& router = kind == HostKind::Preview ? m_preview : m_api;
    // This has to come before the token check, since a browser's preflight does not carry the
    // token. It is enough that the path exists under some method.
    if (req.method == "OPTIONS")
        return router.has_path(req) ? std::nullopt : std::optional(EarlyRefusal { Refusal::NoRoute, 404, "Not Found" });
    if (router.requires_token(req) && !carries_token(req))
        return EarlyRefusal { Refusal::NoToken, 403, "The request token is missing or wrong" };
    // A request without Content-Length, such as a chunked one, reads as 0 and passes here. With a
    // limit of 1000, a declared 1000 goes on and 1001 is refused.
    if (auto limit = router.body_limit(req); limit && req.get_header_value<std::uint64_t>("Content-Length") > *limit)
        return EarlyRefusal { Refusal::Malformed, 413, "The request body is too large" };
    return std::nullopt;
}

bool HttpServer::answered_before_routing(httplib::Request const& req, httplib::Response& res) const
{
    if (auto refusal = refusal_before_routing(req)) {
        send_detail(res, refusal->status, std::string(refusal->text));
        return true;
    }
    if (req.method != "OPTIONS")
        return false;
    // What follows is the answer to a preflight that passed the checks. The header that allows the
    // origin itself is added later, by the post-routing handler.
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    // The token header has to be listed, or a browser would not send the real request with it.
    res.set_header("Access-Control-Allow-Headers", "Content-Type, " + m_services.options.token_header);
    res.set_header("Access-Control-Max-Age", "600");
    if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
        res.set_header("Access-Control-Allow-Private-Network", "true");
    send_json(res, Json::object());
    return true;
}

// Puts a finished request in one of three groups: the runtime's own clients are logged one by one,
// refused requests are counted by kind, and the rest count as served. The order matters, because
// an own request that was refused is still logged with its status.
void HttpServer::log_request(httplib::Request const& req, httplib::Response const& res)
{
    // NB: no web page can claim an allowed origin; a page of any site can send requests without one.
    if (carries_token(req) || (req.has_header("Origin") && is_allowed_origin(req.get_header_value("Origin"))))
        return m_log.log_own(req.method, req.path, res.status);
    // The HTTP layer refused the request line itself.
    if (req.path.empty())
        return m_log.count(Refusal::Malformed);
    // Worked out again from the request, as nothing is carried over from routing.
    if (auto refusal = refusal_before_routing(req))
        return m_log.count(refusal->kind);
    // NB: a preflight is answered before routing, and takes no route.
    if (req.method != "OPTIONS" && !(host_kind(req) == HostKind::Preview ? m_preview : m_api).has_route(req))
        return m_log.count(Refusal::NoRoute);
    m_log.count_served();
}

BodyPlan HttpServer::body_plan(RequestHead const& head) const
{
    // The planner has just the head, so a request is built from it to run the same checks that
    // routing will. The response they may fill is thrown away.
    auto req = as_request(head);
    httplib::Response ignored;
    // Nothing is kept of a body that no route reads (GET and HEAD take none), nor of one whose
    // request has not shown the token, so that no client without it fills the disk.
    if (answered_before_routing(req, ignored) || routed_method(req) == "GET" || !carries_token(req))
        return { .unread = true };
    return (host_kind(req) == HostKind::Preview ? m_preview : m_api).body_plan(req);
}

void HttpServer::install_checks()
{
    // `Handled` ends the request before any router sees it; the post-routing handler still adds
    // its headers to that reply.
    m_server->set_pre_routing_handler([this](httplib::Request const& req, httplib::Response& res) {
        leave_reply_uncompressed(req);
        return answered_before_routing(req, res) ? httplib::Server::HandlerResponse::Handled
                                                 : httplib::Server::HandlerResponse::Unhandled;
    });

    m_server->set_post_routing_handler([this](httplib::Request const& req, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        auto host = req.get_header_value("Host");
        if (auto preview = parse_preview_host(host, m_port))
            res.set_header("Content-Security-Policy", preview_policy(*preview));
        auto origin = req.get_header_value("Origin");
        if (!origin.empty() && is_allowed_origin(origin)) {
            // The origin is echoed because browsers reject "*" on replies that allow credentials.
            // `Vary` then keeps a cache from reusing the reply for another origin.
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Access-Control-Allow-Credentials", "true");
            res.set_header("Vary", "Origin");
        }
    });

    // Replies that the HTTP layer refuses by itself (malformed requests, oversized bodies) get a
    // JSON body too.
    m_server->set_error_handler(
        httplib::Server::HandlerWithResponse([](httplib::Request const&, httplib::Response& res) {
            // A route that wrote its own error body keeps it.
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            send_detail(res, res.status, status_text(res.status));
            return httplib::Server::HandlerResponse::Handled;
        }));

    m_server->set_exception_handler(
        [](httplib::Request const& req, httplib::Response& res, std::exception_ptr failure) {
            std::string text = "unknown exception";
            // Rethrowing is the way to read an `exception_ptr`. Something thrown that is not a
            // `std::exception` keeps the default text.
            try {
                std::rethrow_exception(failure);
            } catch (std::exception const& exception) {
                text = exception.what();
            } catch (...) {
            }
            log_line(fmt::format("{} {} failed: {}", loggable(req.method), loggable(req.path), text));
            // The client gets a fixed text, and the exception's own message goes to the log alone.
            send_detail(res, 500, "The runtime failed to answer this request; its log has the details");
        });

    m_server->set_logger([this](httplib::Request const& req, httplib::Response const& res) { log_request(req, res); });
}

WorkerKind HttpServer::worker_kind(RequestHead const& head) const
{
    // NB: the preview hosts serve no streams and call nothing outside.
    auto host = head.header("Host");
    if (host != fmt::format("127.0.0.1:{}", m_port))
        return WorkerKind::Request;
    switch (m_api.work_of(head.method, head.target)) {
    case RouteWork::Outbound:
        return WorkerKind::Outbound;
    case RouteWork::Stream:
        // Streams for an allowed origin are a separate kind from those of other clients.
        return is_allowed_origin(std::string(head.header("Origin"))) ? WorkerKind::OwnStream : WorkerKind::Stream;
    case RouteWork::Local:
        break;
    }
    return WorkerKind::Request;
}

Result<int> HttpServer::serve_on(LoopbackSocket socket)
{
    // Copied before the socket is moved away, because the error message still needs it.
    auto wanted = socket.port;
    int port = m_server->serve_on(std::move(socket));
    if (port <= 0)
        return error(fmt::format("Cannot listen on 127.0.0.1:{}", wanted));
    // Set on success alone; until then the host checks compare against port 0.
    m_port = port;
    return port;
}

void HttpServer::listen()
{
    // Blocks until the server stops, so the flush after it covers what was counted while serving.
    m_server->listen_after_bind();
    m_log.flush();
}

// `listen` holds its thread until the server ends, so this is called from another one.
void HttpServer::stop() { m_server->stop(); }

}

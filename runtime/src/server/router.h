#pragma once

#include "server/api_failure.h"
#include "server/body_sink.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}

namespace qm {

/// A routed request: the HTTP request and the decoded values of the pattern's placeholders.
struct RouteRequest {
    httplib::Request const& http;
    std::vector<std::pair<std::string, std::string>> params;

    /// The decoded value of `{name}` (or of the rest placeholder `{name*}`).
    std::string const& param(std::string_view name) const;
};

using JsonHandler = std::function<Reply<Json>(RouteRequest const&)>;
/// For replies that are not a JSON document: blobs, pages and event streams.
using RawHandler = std::function<void(RouteRequest const&, httplib::Response&)>;
/// For a POST whose body its route's sink took as it arrived (uploads), never held whole: answers
/// from what the sink took.
using UploadHandler = std::function<Reply<Json>(RouteRequest const&, BodySink&)>;
/// The sink that takes an upload's body as it arrives (see `BodySink`).
using UploadSinkFactory = std::function<std::unique_ptr<BodySink>(RouteRequest const&)>;
/// Tells whether a read reveals a stored secret and so must carry the write token.
using SecretRule = std::function<bool(httplib::Request const&)>;

/// The longest body a route that is not an upload takes: twice the longest member a request
/// carries (a message of 1 MiB) with every character escaped.
inline constexpr std::size_t MAX_BODY_BYTES = 4 * 1024 * 1024;

/// What a request waits on while it is served.
enum class RouteWork {
    /// The runtime alone.
    Local,
    /// An event stream, open until either side ends it.
    Stream,
    /// Another program or service (an MCP server, a model provider), for up to its time-out.
    Outbound,
};

/// One routing table. Patterns are "/"-separated: literal segments, `{name}` for one segment
/// and a final `{name*}` for all remaining ones. The request path is split on "/" before its
/// segments are percent-decoded, so an encoded "/" stays inside its segment. Where several
/// patterns match, literal segments win over placeholders from the left.
class Router {
public:
    /// A route whose body may have at most `max_body_bytes`.
    void add(std::string method, std::string_view pattern, JsonHandler, std::size_t max_body_bytes = MAX_BODY_BYTES);
    /// A route that waits on another program or service (see `RouteWork::Outbound`).
    void add_outbound(std::string method, std::string_view pattern, JsonHandler);
    void add_raw(std::string method, std::string_view pattern, RawHandler);
    void add_upload(std::string_view pattern, UploadSinkFactory, UploadHandler);
    /// A GET that answers with an event stream, served on a stream worker of its own.
    void add_stream(std::string_view pattern, RawHandler);
    /// A GET whose reply reveals a secret when `rule` holds (always when it is empty).
    void add_secret_read(std::string_view pattern, JsonHandler, SecretRule rule = {});

    /// Whether any route matches the path, whatever the method.
    bool has_path(httplib::Request const&) const;
    /// Whether a route matches the method and the path.
    bool has_route(httplib::Request const&) const;
    /// What a request with this method and target (path and query) waits on.
    RouteWork work_of(std::string_view method, std::string_view target) const;
    /// The longest body the request's route takes; none for an upload, which is streamed.
    std::optional<std::size_t> body_limit(httplib::Request const&) const;
    /// How the body of the request is taken as it arrives: by its upload route's sink, kept whole
    /// within its route's limit, or, without a route to take it, not at all.
    BodyPlan body_plan(httplib::Request const&) const;
    /// Whether the request must carry the write token: every write, and the reads marked secret.
    bool requires_token(httplib::Request const&) const;
    /// Runs the matching handler; 404 when no pattern matches, 405 when only the method differs,
    /// in each case without reading the body. An upload route answers from what its sink took (see
    /// `body_sink`). A request whose body is still unread comes with its `reader`: any other route
    /// is given it whole, or 413 when it is longer than the route takes. A body that the HTTP layer
    /// refuses (too large, malformed) leaves the reply to the layer's own error handling.
    void dispatch(httplib::Request const&, httplib::Response&, httplib::ContentReader const* reader = nullptr) const;

private:
    enum class SegmentKind { Rest, Placeholder, Literal };
    struct Segment {
        SegmentKind kind;
        std::string text;
    };
    struct Route {
        std::string method;
        std::vector<Segment> segments;
        JsonHandler json_handler;
        RawHandler raw_handler;
        UploadSinkFactory upload_sink;
        UploadHandler upload_handler;
        SecretRule secret_rule;
        bool secret { false };
        RouteWork work { RouteWork::Local };
        std::size_t max_body_bytes { MAX_BODY_BYTES };
    };
    struct Match {
        Route const* route;
        std::vector<std::pair<std::string, std::string>> params;
    };

    static std::vector<Segment> parse_pattern(std::string_view pattern);
    std::optional<Match> find(std::string_view method, std::string_view target, bool any_method) const;
    std::optional<Match> find(httplib::Request const&, bool any_method) const;

    std::vector<Route> m_routes;
};

/// The path of a request target split on "/" and percent-decoded segment by segment;
/// nullopt when the target does not begin with "/".
std::optional<std::vector<std::string>> split_target_path(std::string_view target);

/// The method as routed: HEAD is answered like GET.
std::string routed_method(httplib::Request const&);

/// Whether the request comes from another local program (a tool, a test), not from a page: browsers
/// send an `Origin` with every request to the API. The page is told about what such requests create.
bool is_other_local_client(httplib::Request const&);

}
